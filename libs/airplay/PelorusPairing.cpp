/*
 * Wraps OpenSSL's X25519, Ed25519, SHA-512 and AES-128-CTR, and builds on them the two exchanges
 * by which a sender pairs. What belongs to one sender, from keys and shared secret to cipher and
 * verify state, lives in its PairingSession, while the context keeps a ring of unscrambled labels.
 * Pair-setup just returns the long-term public key. Pair-verify takes two messages in order: the
 * first creates the shared secret and the cipher and gets a signed reply, the second is decrypted
 * with that same cipher and completes verification. A failed verify step puts the session back to
 * waiting for the first message. The mirroring stream takes its own cipher from here too, through
 * CreateCtr and aes_ctr_crypt.
 */
#include "libs/airplay/PelorusPairing.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "libs/airplay/PelorusStateFile.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

// Unscrambles the pair-verify derivation labels; a public constant, no secret.
constexpr uint8_t kLabelMask[23] = {0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x4d, 0xb8, 0x06, 0xe3, 0x7f, 0x29, 0xa4,
                                    0x6c, 0xd1, 0x38, 0x85, 0x0f, 0xb6, 0x53, 0xea, 0x74, 0x1c, 0xc9};
// The 19-byte key label and the 18-byte IV label, scrambled.
constexpr uint8_t kVerifyKeyLabel[23] = {0x0a, 0x72, 0xae, 0x5c, 0xbc, 0x1b, 0xdd, 0x74, 0x8a, 0x19, 0x50, 0x89,
                                         0x2d, 0x94, 0x6b, 0xa8, 0x44, 0xd3, 0x2a, 0xea, 0x74, 0x1c, 0xc9};
constexpr uint8_t kVerifyIvLabel[23] = {0x0a, 0x72, 0xae, 0x5c, 0xbc, 0x1b, 0xdd, 0x74, 0x8a, 0x19, 0x50, 0x89,
                                        0x2d, 0x94, 0x6b, 0xa8, 0x46, 0xe0, 0x53, 0xea, 0x74, 0x1c, 0xc9};
// Only this many unscrambled bytes go into the hash. Hashing the whole 23-byte buffer would give a
// different key, and the two sides would no longer agree.
constexpr size_t kKeyLabelLength = 19;
constexpr size_t kIvLabelLength = 18;

// These deleters let unique_ptr free the OpenSSL objects on every path, so the chained checks
// below can stop at any failure without leaking.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Accepts a null key, so callers can pass on the result of a failed key creation unchecked.
bool RawPublic(EVP_PKEY* key, uint8_t out[32])
{
    // OpenSSL reads the buffer's capacity from this and writes back the bytes produced, hence the
    // check afterwards.
    size_t length = 32;
    return key && EVP_PKEY_get_raw_public_key(key, out, &length) == 1 && length == 32;
}

} // namespace

// ---------------------------------------------------------------- primitives

bool X25519Public(const uint8_t secret[32], uint8_t out[32])
{
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret, 32));
    return RawPublic(key.get(), out);
}

// Computes the shared secret of our private key and the peer's public point. On false, `out` must
// not be used.
bool X25519(const uint8_t secret[32], const uint8_t point[32], uint8_t out[32])
{
    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret, 32));
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, point, 32));
    if (!own || !peer)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    size_t length = 32;
    // OpenSSL refuses points of small order (an all-zero result).
    return ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1
           && EVP_PKEY_derive(ctx.get(), out, &length) == 1 && length == 32;
}

bool Ed25519Public(const uint8_t seed[32], uint8_t out[32])
{
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32));
    return RawPublic(key.get(), out);
}

bool Ed25519Sign(const uint8_t seed[32], const uint8_t* message, size_t length, uint8_t signature[64])
{
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    size_t size = 64;
    // Ed25519 hashes internally, so no digest is named, and the message has to be signed in one
    // call rather than in updates.
    return key && md && EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key.get()) == 1
           && EVP_DigestSign(md.get(), signature, &size, message, length) == 1 && size == 64;
}

// False covers a wrong signature as well as a key or context that could not be set up; callers
// cannot tell them apart.
bool Ed25519Verify(const uint8_t publicKey[32], const uint8_t* message, size_t length, const uint8_t signature[64])
{
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    return key && md && EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) == 1
           && EVP_DigestVerify(md.get(), signature, 64, message, length) == 1;
}

// Hashes `a` followed by `b` as one message. A `bLength` of 0 skips the second part, so `b` may
// then be null.
void Sha512(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength, uint8_t digest[64])
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    unsigned int size = 0;
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha512(), nullptr) != 1 || EVP_DigestUpdate(md.get(), a, aLength) != 1
        || (bLength && EVP_DigestUpdate(md.get(), b, bLength) != 1) || EVP_DigestFinal_ex(md.get(), digest, &size) != 1)
        std::memset(digest, 0, 64);
}

// Adds to the block as a 128-bit big-endian number, modulo 2^128. With the last two bytes 00 FF
// and `add` 0x0102, the sum 0x201 stores 01 and carries 2, giving 02 01.
void IncrementCounter(uint8_t block[16], unsigned add)
{
    unsigned carry = add;
    for (int i = 15; i >= 0 && carry; --i) {
        carry += block[i];
        block[i] = static_cast<uint8_t>(carry);
        carry >>= 8;
    }
}

// ---------------------------------------------------------------- counter mode

AesCtrState::~AesCtrState()
{
    EVP_CIPHER_CTX_free(cipher);
}

// Encrypts and decrypts alike, since counter mode only XORs a keystream; `in` and `out` may be the
// same buffer. The position carries over between calls, so both sides must process the same bytes
// in the same order. A length of 0 succeeds without touching the state.
int aes_ctr_crypt(AesCtrState* state, const uint8_t* in, size_t length, uint8_t* out)
{
    // EVP's CTR increments all 16 counter bytes and keeps the keystream position.
    while (length > 0) {
        // EVP takes the length as an int, so longer input goes through in pieces of at most 1 GiB.
        const int chunk = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
        int written = 0;
        if (!state || EVP_EncryptUpdate(state->cipher, out, &written, in, chunk) != 1 || written != chunk)
            return -1;
        in += chunk;
        out += chunk;
        length -= static_cast<size_t>(chunk);
    }
    return 0;
}

// ---------------------------------------------------------------- session

PairingSession::~PairingSession()
{
    delete ctr;
    OPENSSL_cleanse(ownX25519Secret, sizeof(ownX25519Secret));
    OPENSSL_cleanse(sharedSecret, sizeof(sharedSecret));
    OPENSSL_cleanse(identitySeed, sizeof(identitySeed));
}

bool PairingSession::Verified() const
{
    // The state alone is not enough: a session whose secret has been wiped to zeros does not count
    // as verified.
    static const uint8_t zero[32] = {};
    return pairVerifyState == kPairVerified && CRYPTO_memcmp(sharedSecret, zero, 32) != 0;
}

// ---------------------------------------------------------------- context

int PairingContext::Init()
{
    // EVP keeps its tables itself; only the label ring is per context.
    std::memset(labels_, 0, sizeof(labels_));
    labelIndex_ = 0;
    initialized_ = true;
    return 0;
}

int PairingContext::Release()
{
    // Makes a repeated release harmless. Label pointers handed out earlier read as zeros after the
    // first one.
    if (!initialized_)
        return 0;
    OPENSSL_cleanse(labels_, sizeof(labels_));
    labelIndex_ = 0;
    initialized_ = false;
    return 0;
}

void PairingContext::Reset()
{
    Release();
    Init();
}

PairingSession* PairingContext::NewSession()
{
    return new PairingSession();
}

// Loads the seed on first use and caches it with its public key in the session. Either output may
// be null; a call with both null just makes sure the identity is present.
int PairingContext::GetIdentityKeys(PairingSession* session, uint8_t publicKey[32], uint8_t secret[32])
{
    if (!session->identityKeysPresent) {
        if (!PelorusIdentitySeed(session->identitySeed))
            return -1;
        if (!Ed25519Public(session->identitySeed, session->identityPublic)) {
            OPENSSL_cleanse(session->identitySeed, 32);
            MF_LOG() << "identity key cannot be derived, pairing refused";
            return -1;
        }
        // Set only once both seed and public key are in place, so a failed attempt is retried from
        // the start by the next call.
        session->identityKeysPresent = 1;
    }
    if (publicKey)
        std::memcpy(publicKey, session->identityPublic, 32);
    if (secret) {
        // The secret given out is not the seed but the Ed25519 scalar: the first half of the
        // seed's SHA-512, clamped. Clamping clears the low three bits and the top bit and sets bit
        // 254, so a last byte of 0xFF becomes 0x7F and 0x00 becomes 0x40.
        uint8_t h[64];
        Sha512(session->identitySeed, 32, nullptr, 0, h);
        h[0] &= 0xF8;
        h[31] &= 0x7F;
        h[31] |= 0x40;
        std::memcpy(secret, h, 32);
        OPENSSL_cleanse(h, sizeof(h));
    }
    return 0;
}

int PairingContext::PublicKeyText(char text[65])
{
    // A throwaway session is enough to load the identity; its destructor wipes the seed again.
    std::unique_ptr<PairingSession> session(NewSession());
    uint8_t key[32];
    if (GetIdentityKeys(session.get(), key, nullptr) != 0)
        return -1;
    // Each step writes two digits and a terminator that the next step overwrites, so `text` needs
    // all 65 bytes.
    for (int i = 0; i < 32; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", key[i]);
    text[64] = '\0';
    return 0;
}

int PairingContext::RandomBytes(uint8_t out[32])
{
    return RAND_priv_bytes(out, 32) == 1 ? 0 : -1;
}

const uint8_t* PairingContext::DescrambleLabel(const uint8_t scrambled[23])
{
    // Slots 0 to 4 are used in turn. A returned pointer stays good through the next four calls;
    // the fifth overwrites its label.
    const int index = labelIndex_ >= 5 ? 0 : labelIndex_;
    uint8_t* buffer = labels_[index];
    for (int i = 0; i < 23; ++i)
        buffer[i] = scrambled[i] ^ kLabelMask[i];
    std::memset(buffer + 23, 0, 32 - 23);
    labelIndex_ = index + 1;
    return buffer;
}

// Key and IV are each the first 16 bytes of SHA-512 over label and shared secret. With a null
// `ivLabel`, `iv` is left untouched.
int PairingContext::DeriveKeyAndIv(const PairingSession* session, const uint8_t* keyLabel, size_t keyLabelLength,
                                   const uint8_t* ivLabel, size_t ivLabelLength, uint8_t key[16], uint8_t iv[16])
{
    uint8_t digest[64];
    Sha512(keyLabel, keyLabelLength, session->sharedSecret, 32, digest);
    std::memcpy(key, digest, 16);
    if (ivLabel) {
        Sha512(ivLabel, ivLabelLength, session->sharedSecret, 32, digest);
        std::memcpy(iv, digest, 16);
    }
    OPENSSL_cleanse(digest, sizeof(digest));
    return 0;
}

// On success the caller owns the new state and must already have deleted any old one; on failure
// `*state` is unchanged.
int PairingContext::CreateCtr(const uint8_t key[16], const uint8_t iv[16], AesCtrState** state)
{
    auto created = std::make_unique<AesCtrState>();
    created->cipher = EVP_CIPHER_CTX_new();
    if (!created->cipher || EVP_EncryptInit_ex(created->cipher, EVP_aes_128_ctr(), nullptr, key, iv) != 1)
        return -1;
    *state = created.release();
    return 0;
}

int PairingContext::PairSetupStep(PairingSession* session, const uint8_t* body, size_t length, uint8_t* out,
                                  size_t* outLength, bool* done)
{
    (void)body;
    *outLength = 0;
    *done = false;
    // Only the length of the request matters; its content is ignored. `done` stays false even on
    // success, because verification is what completes pairing.
    if (length != 32 || GetIdentityKeys(session, out, nullptr) != 0)
        return -1;
    *outLength = 32;
    return 0;
}

int PairingContext::PairVerifyStep(PairingSession* session, const uint8_t* body, size_t length, uint8_t* out,
                                   size_t* outLength, bool* done)
{
    *outLength = 0;
    *done = false;
    if (length <= 3) {
        session->pairVerifyState = kPairWaitingMessage1;
        return -1;
    }
    // Both messages carry 64 bytes after a 4-byte prefix, so only the state tells them apart. This
    // bit restarts the exchange, and must be handled before `state` is read below.
    if (body[0] & 1)
        session->pairVerifyState = kPairWaitingMessage1;
    const uint8_t* rest = body + 4;
    const size_t restLength = length - 4;
    const uint8_t* keyLabel = DescrambleLabel(kVerifyKeyLabel);
    const uint8_t* ivLabel = DescrambleLabel(kVerifyIvLabel);
    const int32_t state = session->pairVerifyState;
    // First message: the sender's X25519 key, then its Ed25519 key. A verified session may start
    // over this way.
    if ((state == kPairWaitingMessage1 || state == kPairVerified) && restLength == 64) {
        std::memcpy(session->senderX25519Public, rest, 32);
        std::memcpy(session->senderEd25519Public, rest + 32, 32);
        // Until this message succeeds the session holds no usable secret.
        session->pairVerifyState = kPairWaitingMessage1;
        OPENSSL_cleanse(session->sharedSecret, 32);
        uint8_t signed_[64];
        uint8_t signature[64];
        uint8_t key[16];
        uint8_t iv[16];
        bool ok = RandomBytes(session->ownX25519Secret) == 0
                  && X25519Public(session->ownX25519Secret, session->ownX25519Public)
                  && X25519(session->ownX25519Secret, session->senderX25519Public, session->sharedSecret)
                  && GetIdentityKeys(session, nullptr, nullptr) == 0;
        if (ok) {
            // We sign our own key first, then the sender's. The second message is checked with the
            // order swapped, so neither signature can stand in for the other.
            std::memcpy(signed_, session->ownX25519Public, 32);
            std::memcpy(signed_ + 32, session->senderX25519Public, 32);
            ok = Ed25519Sign(session->identitySeed, signed_, 64, signature);
        }
        if (ok) {
            DeriveKeyAndIv(session, keyLabel, kKeyLabelLength, ivLabel, kIvLabelLength, key, iv);
            delete session->ctr;
            session->ctr = nullptr;
            session->hasCtr = 0;
            ok = CreateCtr(key, iv, &session->ctr) == 0;
            session->hasCtr = ok ? 1 : 0;
            OPENSSL_cleanse(key, sizeof(key));
            OPENSSL_cleanse(iv, sizeof(iv));
        }
        // The encrypted signature goes behind the space for our public key: 32 + 64 = 96 bytes of
        // reply, which `out` must hold.
        if (ok)
            ok = aes_ctr_crypt(session->ctr, signature, 64, out + 32) == 0;
        if (!ok) {
            OPENSSL_cleanse(session->sharedSecret, 32);
            session->pairVerifyState = kPairWaitingMessage1;
            return -1;
        }
        std::memcpy(out, session->ownX25519Public, 32);
        *outLength = 96;
        session->pairVerifyState = kPairWaitingMessage2;
        return 0;
    }
    if (state == kPairWaitingMessage2 && restLength == 64 && session->hasCtr) {
        uint8_t signature[64];
        uint8_t signed_[64];
        std::memcpy(signed_, session->senderX25519Public, 32);
        std::memcpy(signed_ + 32, session->ownX25519Public, 32);
        // The reply used keystream bytes 0 to 63, so this signature is decrypted with bytes 64 to
        // 127. A fresh cipher here would produce garbage.
        if (aes_ctr_crypt(session->ctr, rest, 64, signature) == 0
            && Ed25519Verify(session->senderEd25519Public, signed_, 64, signature)) {
            *done = true;
            session->pairVerifyState = kPairVerified;
            return 0;
        }
    }
    // Reached by a wrong length, a message out of turn or a bad signature. The second message
    // cannot simply be retried; the sender has to begin again with the first.
    session->pairVerifyState = kPairWaitingMessage1;
    return -1;
}

} // namespace orvanti::pelorus::sdk
