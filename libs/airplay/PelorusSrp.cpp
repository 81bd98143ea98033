/*
 * Runs the server side of an SRP-6a exchange with SHA-1, in which both ends prove that they know
 * the same PIN, then builds the pairing answers as binary property lists and trades the AES-GCM
 * protected keys. The calls build on each other: Reset and SetGroup, BeginProof for the salt,
 * SetPassword, GeneratePublicValue, ComputeSharedSecret, VerifyClientProof, GetServerProof. Four
 * running SHA-1 digests are shared by these steps and collect the proofs piece by piece, so a step
 * repeated or out of order changes the result. The steps that can fail return -1.
 */
#define OPENSSL_SUPPRESS_DEPRECATED // the RFC 5054 group table lives with the deprecated SRP API
#include "libs/airplay/PelorusSrp.h"

#include <cstring>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/srp.h>
#include <vector>

#include "libs/airplay/PelorusBplistWriter.h"
#include "libs/airplay/PelorusPairing.h"

namespace orvanti::pelorus::sdk {

namespace {

// Big-endian without leading zero bytes, so the length varies with the value and zero gives an
// empty vector.
std::vector<uint8_t> Minimal(const BIGNUM* n)
{
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

// Fills up with zero bytes on the left: a generator of 5 at width 256 becomes 255 zeros and then
// 05.
std::vector<uint8_t> Padded(const BIGNUM* n, int width)
{
    std::vector<uint8_t> out(static_cast<size_t>(width));
    BN_bn2binpad(n, out.data(), width);
    return out;
}

void Update(EVP_MD_CTX* md, const std::vector<uint8_t>& bytes)
{
    EVP_DigestUpdate(md, bytes.data(), bytes.size());
}

// Hashes the parts as one joined byte string, with no separator or length between them.
void Sha1(std::initializer_list<std::pair<const uint8_t*, size_t>> parts, uint8_t out[20])
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha1(), nullptr);
    for (const auto& p : parts)
        EVP_DigestUpdate(md, p.first, p.second);
    EVP_DigestFinal_ex(md, out, nullptr);
    EVP_MD_CTX_free(md);
}

// Finishes a copy, so a transcript can be read and still be extended.
void Peek(EVP_MD_CTX* md, uint8_t out[20])
{
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, md);
    // Finishing a digest ends it for further updates, so only the copy is finished.
    EVP_DigestFinal_ex(copy, out, nullptr);
    EVP_MD_CTX_free(copy);
}

// Takes the pointer by reference and nulls it, so a value can be replaced or destroyed later
// without a double free. Null is accepted.
void FreeSecret(BIGNUM*& n)
{
    BN_clear_free(n);
    n = nullptr;
}

} // namespace

// The numbers belong to OpenSSL's built-in table and must not be freed. An unknown name gives
// false and leaves the outputs alone.
bool SrpGroup(const char* name, const BIGNUM** N, const BIGNUM** g)
{
    SRP_gN* group = SRP_get_default_gN(name);
    if (!group)
        return false;
    *N = group->N;
    *g = group->g;
    return true;
}

// A digest that could not be allocated stays null here and is reported by Reset.
SrpServer::SrpServer()
    : bn_(BN_CTX_new())
{
    for (EVP_MD_CTX** md : {&clientProof_, &serverProof_, &shortServerProof_, &shortClientProof_})
        *md = EVP_MD_CTX_new();
}

// N_ and g_ are not freed, since SetGroup only borrows them.
SrpServer::~SrpServer()
{
    for (BIGNUM** n : {&v_, &x_, &b_, &B_, &u_, &S_})
        FreeSecret(*n);
    for (EVP_MD_CTX* md : {clientProof_, serverProof_, shortServerProof_, shortClientProof_})
        EVP_MD_CTX_free(md);
    BN_CTX_free(bn_);
    OPENSSL_cleanse(K_, sizeof(K_));
}

// Restarts all four transcripts, so BeginProof has to follow. The numbers of an earlier exchange
// stay until the later steps replace them.
int SrpServer::Reset()
{
    for (EVP_MD_CTX* md : {clientProof_, serverProof_, shortServerProof_, shortClientProof_}) {
        if (!md || EVP_DigestInit_ex(md, EVP_sha1(), nullptr) != 1)
            return -1;
    }
    proofAccepted_ = false;
    haveK_ = false;
    return 0;
}

void SrpServer::SetGroup(const BIGNUM* N, const BIGNUM* g)
{
    N_ = N;
    g_ = g;
}

int SrpServer::ModulusBytes() const
{
    return N_ ? BN_num_bytes(N_) : 0;
}

// Opens the full client proof with H(N) xor H(g), H(user) and the salt. The user name must be set
// before this, and the salt must have exactly the size of salt_.
int SrpServer::BeginProof(const uint8_t* salt, size_t saltLength)
{
    if (!N_ || !g_ || saltLength != sizeof(salt_))
        return -1;
    std::memcpy(salt_, salt, sizeof(salt_));
    const std::vector<uint8_t> n = Minimal(N_);
    const std::vector<uint8_t> g = Minimal(g_);
    uint8_t hn[20];
    uint8_t hg[20];
    uint8_t hi[20];
    Sha1({{n.data(), n.size()}}, hn);
    Sha1({{g.data(), g.size()}}, hg);
    Sha1({{reinterpret_cast<const uint8_t*>(user_.data()), user_.size()}}, hi);
    for (int i = 0; i < 20; ++i)
        hn[i] ^= hg[i];
    EVP_DigestUpdate(clientProof_, hn, 20);
    EVP_DigestUpdate(clientProof_, hi, 20);
    EVP_DigestUpdate(clientProof_, salt_, sizeof(salt_));
    return 0;
}

// Computes x = H(salt | H(user ":" password)) and the verifier v = g^x mod N. It reads salt_, so
// BeginProof comes first; with another salt the sender's proof would not match.
int SrpServer::SetPassword(const uint8_t* password, size_t length)
{
    if (!N_ || !g_)
        return -1;
    uint8_t inner[20];
    uint8_t outer[20];
    Sha1({{reinterpret_cast<const uint8_t*>(user_.data()), user_.size()},
          {reinterpret_cast<const uint8_t*>(":"), 1},
          {password, length}},
         inner);
    Sha1({{salt_, sizeof(salt_)}, {inner, 20}}, outer);
    FreeSecret(x_);
    FreeSecret(v_);
    x_ = BN_bin2bn(outer, 20, nullptr);
    v_ = BN_new();
    OPENSSL_cleanse(inner, sizeof(inner));
    OPENSSL_cleanse(outer, sizeof(outer));
    return x_ && v_ && BN_mod_exp(v_, g_, x_, N_, bn_) == 1 ? 0 : -1;
}

// Draws a 256-byte private exponent and wipes the local copy once the public value is made.
int SrpServer::GeneratePublicValue(uint8_t* out, size_t* length)
{
    uint8_t b[256];
    if (RAND_priv_bytes(b, sizeof(b)) != 1)
        return -1;
    const int result = GeneratePublicValueWith(b, sizeof(b), out, length);
    OPENSSL_cleanse(b, sizeof(b));
    return result;
}

// Computes k = H(N | g padded to N's width) and B = k*v + g^b mod N. The caller's buffer must have
// room for ModulusBytes() bytes.
int SrpServer::GeneratePublicValueWith(const uint8_t* b, size_t bLength, uint8_t* out, size_t* length)
{
    if (!N_ || !g_ || !v_)
        return -1;
    const int width = ModulusBytes();
    const std::vector<uint8_t> n = Minimal(N_);
    const std::vector<uint8_t> g = Padded(g_, width);
    uint8_t kDigest[20];
    Sha1({{n.data(), n.size()}, {g.data(), g.size()}}, kDigest);
    BIGNUM* k = BN_bin2bn(kDigest, 20, nullptr);
    BIGNUM* kv = BN_new();
    BIGNUM* gb = BN_new();
    FreeSecret(b_);
    FreeSecret(B_);
    b_ = BN_bin2bn(b, static_cast<int>(bLength), nullptr);
    B_ = BN_new();
    const bool ok = k && kv && gb && b_ && B_ && BN_mod_mul(kv, k, v_, N_, bn_) == 1
                    && BN_mod_exp(gb, g_, b_, N_, bn_) == 1 && BN_mod_add(B_, kv, gb, N_, bn_) == 1;
    BN_free(k);
    BN_free(kv);
    BN_clear_free(gb);
    if (!ok)
        return -1;
    const std::vector<uint8_t> bytes = Minimal(B_);
    // The short client proof starts with B, so a second public value without a Reset would leave
    // both in the transcript.
    Update(shortClientProof_, bytes);
    std::memcpy(out, bytes.data(), bytes.size());
    *length = bytes.size();
    return 0;
}

// Derives the 40-byte session key from the sender's public value A and extends the proofs with it.
// K must have room for 40 bytes, and a value longer than the modulus is refused.
int SrpServer::ComputeSharedSecret(const uint8_t* A, size_t aLength, uint8_t* K, size_t* kLength)
{
    const int width = ModulusBytes();
    if (!B_ || !b_ || !v_ || aLength > static_cast<size_t>(width))
        return -1;
    const std::vector<uint8_t> bMinimal = Minimal(B_);
    // The transcripts take A as it was sent and B without leading zeros, while u below hashes both
    // padded to the modulus width. Mixing the two forms would break the match with the sender's
    // proof whenever a value starts with a zero byte.
    EVP_DigestUpdate(clientProof_, A, aLength);
    Update(clientProof_, bMinimal);
    EVP_DigestUpdate(serverProof_, A, aLength);
    EVP_DigestUpdate(shortServerProof_, A, aLength);

    BIGNUM* a = BN_bin2bn(A, static_cast<int>(aLength), nullptr);
    const std::vector<uint8_t> aPad = a ? Padded(a, width) : std::vector<uint8_t>();
    const std::vector<uint8_t> bPad = Padded(B_, width);
    uint8_t uDigest[20];
    Sha1({{aPad.data(), aPad.size()}, {bPad.data(), bPad.size()}}, uDigest);
    FreeSecret(u_);
    u_ = BN_bin2bn(uDigest, 20, nullptr);
    BIGNUM* vu = BN_new();
    BIGNUM* t = BN_new();
    BIGNUM* nMinusOne = BN_dup(N_);
    // t = A * v^u mod N, and the secret is S = t^b mod N.
    bool ok = a && u_ && vu && t && nMinusOne && BN_sub_word(nMinusOne, 1) == 1
              && BN_mod_exp(vu, v_, u_, N_, bn_) == 1 && BN_mod_mul(t, a, vu, N_, bn_) == 1;
    // A that makes t 0, 1 or N - 1 would fix the secret without the PIN.
    if (ok && (BN_is_zero(t) || BN_is_one(t) || BN_cmp(t, nMinusOne) == 0))
        ok = false;
    if (ok) {
        FreeSecret(S_);
        S_ = BN_new();
        ok = S_ && BN_mod_exp(S_, t, b_, N_, bn_) == 1;
    }
    BN_free(a);
    BN_clear_free(vu);
    BN_clear_free(t);
    BN_free(nMinusOne);
    if (!ok)
        return -1;
    std::vector<uint8_t> s = Minimal(S_);
    static const uint8_t zero[4] = {0, 0, 0, 0};
    static const uint8_t one[4] = {0, 0, 0, 1};
    // One SHA-1 gives only 20 bytes, so the key is H(S | 0) followed by H(S | 1), each counter
    // written as four big-endian bytes.
    Sha1({{s.data(), s.size()}, {zero, 4}}, K_);
    Sha1({{s.data(), s.size()}, {one, 4}}, K_ + 20);
    OPENSSL_cleanse(s.data(), s.size());
    haveK_ = true;
    // The full client proof now covers A, B and K after its opening, the short server proof A and
    // K, and the short client proof B and K. The full server proof waits for the client proof,
    // which stands before K in it.
    EVP_DigestUpdate(clientProof_, K_, 40);
    EVP_DigestUpdate(shortServerProof_, K_, 40);
    EVP_DigestUpdate(shortClientProof_, K_, 40);
    std::memcpy(K, K_, 40);
    *kLength = 40;
    return 0;
}

// Accepts either of two proofs, the short H(B | K) or the full SRP one, and prepares the server
// proof of the same kind in M2_.
int SrpServer::VerifyClientProof(const uint8_t* proof, size_t length)
{
    if (!haveK_)
        return -1;
    uint8_t expected[20];
    Peek(shortClientProof_, expected);
    // The length is tested first because the comparison reads 20 bytes; CRYPTO_memcmp takes the
    // same time wherever the bytes differ.
    if (length == 20 && CRYPTO_memcmp(proof, expected, 20) == 0) {
        EVP_DigestFinal_ex(shortServerProof_, M2_, nullptr);
        proofAccepted_ = true;
        return 0;
    }
    // This finishes the transcript even when the proof is wrong, so another attempt has to start
    // again from Reset.
    EVP_DigestFinal_ex(clientProof_, expected, nullptr);
    if (length != 20 || CRYPTO_memcmp(proof, expected, 20) != 0)
        return -1;
    EVP_DigestUpdate(serverProof_, expected, 20);
    EVP_DigestUpdate(serverProof_, K_, 40);
    EVP_DigestFinal_ex(serverProof_, M2_, nullptr);
    proofAccepted_ = true;
    return 0;
}

// M2_ is filled when a client proof is accepted, so call this after VerifyClientProof has returned
// 0. The buffer needs 20 bytes.
int SrpServer::GetServerProof(uint8_t* out, size_t* length)
{
    std::memcpy(out, M2_, 20);
    *length = 20;
    return 0;
}

// ---------------------------------------------------------------- answers

namespace {

// A one-level dictionary written by the library's writer: object 0 is the
// dictionary, then the keys, then the data values.
std::string Dictionary(std::initializer_list<std::pair<const char*, std::pair<const uint8_t*, size_t>>> entries)
{
    BplistWriter w;
    const BplistWriter::Ref dict = w.Dict();
    // All keys are created before the first data value, which gives the object order described
    // above.
    std::vector<BplistWriter::Ref> keys;
    for (const auto& e : entries)
        keys.push_back(w.Ascii(e.first));
    size_t i = 0;
    for (const auto& e : entries)
        w.Insert(dict, keys[i++], w.Data(e.second.first, e.second.second));
    return w.Finish(dict);
}

} // namespace

std::string PinSaltAndKeyList(const uint8_t B[256], const uint8_t salt[16])
{
    return Dictionary({{"pk", {B, 256}}, {"salt", {salt, 16}}});
}

std::string PinProofList(const uint8_t M2[20])
{
    return Dictionary({{"proof", {M2, 20}}});
}

std::string PinKeyList(const uint8_t epk[32], const uint8_t tag[16])
{
    return Dictionary({{"epk", {epk, 32}}, {"authTag", {tag, 16}}});
}

// Checks the sender's encrypted key against its tag, then encrypts ownKey under the same AES key
// with a further IV. On false the output buffers must not be used.
bool PinExchangeKeys(const uint8_t K[40], const uint8_t* epk, size_t epkLength, const uint8_t* tag, size_t tagLength,
                     const uint8_t ownKey[32], uint8_t encrypted[32], uint8_t ownTag[16])
{
    static const char keyLabel[] = "Pair-Setup-AES-Key";
    static const char ivLabel[] = "Pair-Setup-AES-IV";
    uint8_t digest[64];
    uint8_t key[16];
    uint8_t iv[16];
    // The key and the IV are the first 16 bytes of SHA-512 over a label and K. sizeof - 1 leaves
    // out the terminating zero, so 18 label bytes are hashed here.
    Sha512(reinterpret_cast<const uint8_t*>(keyLabel), sizeof(keyLabel) - 1, K, 40, digest);
    std::memcpy(key, digest, 16);
    Sha512(reinterpret_cast<const uint8_t*>(ivLabel), sizeof(ivLabel) - 1, K, 40, digest);
    std::memcpy(iv, digest, 16);
    OPENSSL_cleanse(digest, sizeof(digest));
    uint8_t theirs[32] = {};
    uint8_t theirTag[16] = {};
    // Shorter input is filled with zeros and longer input cut, so the copy stays within its
    // buffer.
    std::memcpy(theirs, epk, epkLength < 32 ? epkLength : 32);
    std::memcpy(theirTag, tag, tagLength < 16 ? tagLength : 16);
    uint8_t plain[32];
    int n = 0;
    // Advanced once before decrypting and again before encrypting, because GCM must not use the
    // same key and IV for two messages.
    IncrementCounter(iv, 1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) == 1
              && EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, iv) == 1
              && EVP_DecryptUpdate(ctx, plain, &n, theirs, 32) == 1
              && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, theirTag) == 1
              && EVP_DecryptFinal_ex(ctx, plain + n, &n) == 1;
    // Only the result of the tag check is used; the decrypted bytes are wiped unread.
    OPENSSL_cleanse(plain, sizeof(plain));
    if (ok) {
        IncrementCounter(iv, 1);
        // The IV length is set before the key and IV are given, as GCM would otherwise take 12
        // bytes. The final call writes nothing in GCM, so pointing it just past the 32 bytes is
        // within bounds.
        ok = EVP_CIPHER_CTX_reset(ctx) == 1 && EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1
             && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) == 1
             && EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, iv) == 1
             && EVP_EncryptUpdate(ctx, encrypted, &n, ownKey, 32) == 1 && n == 32
             && EVP_EncryptFinal_ex(ctx, encrypted + 32, &n) == 1
             && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, ownTag) == 1;
    }
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof(key));
    return ok;
}

} // namespace orvanti::pelorus::sdk
