// Pairing primitives against published vectors (RFC 7748, RFC 8032, NIST SP
// 800-38A, RFC 5054 Appendix B), the identity key file and the fixed
// property-list answers of PIN pairing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "airplay_test_support.h"
#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/PelorusSrp.h"
#include "libs/airplay/PelorusStateFile.h"
#include "libs/airplay/PelorusbplistParser.h"

using namespace orvanti::pelorus::sdk;
using airplaytest::Hex;
using airplaytest::Unhex;

namespace {

std::string Bytes(const std::string& hex)
{
    return Unhex(hex);
}

// The pointer is good only while s lives. A temporary, as in U(Bytes("...")), lasts to the end of
// the full expression: long enough for the call it is passed to, but not for keeping the pointer.
const uint8_t* U(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

// EVP_Digest sets size to the digest length of md, 20 bytes for SHA-1 and 64 for SHA-512. Building
// the string with that size keeps zero bytes inside the digest from cutting it short.
std::string Sha(const EVP_MD* md, const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr);
    return std::string(reinterpret_cast<char*>(digest), size);
}

// A private state folder per test.
class StateFolder {
public:
    StateFolder()
    {
        // mkdtemp writes the unique name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/pelorus-state-XXXXXX";
        base = ::mkdtemp(pattern);
        // The subfolder is only named here; creating it is left to the code under test, and the
        // identity test checks the mode it gets. The variable set below holds for the whole
        // process, so two StateFolder objects must not be alive at once.
        path = base + "/state";
        ::setenv("PELORUS_STATE_DIR", path.c_str(), 1);
    }
    ~StateFolder()
    {
        airplaytest::RunCommand("rm -rf '" + base + "'");
        ::unsetenv("PELORUS_STATE_DIR");
    }
    std::string base;
    std::string path;
};

} // namespace

TEST(PairingPrimitives, X25519MatchesRfc7748)
{
    uint8_t out[32];
    // The scalar is not clamped in advance, so X25519 has to do it: the first byte a5 counts as a0
    // and the last byte c4 as 44. Without that the published result would not come out.
    ASSERT_TRUE(X25519(U(Bytes("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4")),
                       U(Bytes("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")), out));
    EXPECT_EQ(Hex(out, 32), "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");

    const std::string alice = Bytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const std::string bob = Bytes("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    uint8_t alicePublic[32];
    uint8_t bobPublic[32];
    ASSERT_TRUE(X25519Public(U(alice), alicePublic));
    ASSERT_TRUE(X25519Public(U(bob), bobPublic));
    EXPECT_EQ(Hex(alicePublic, 32), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(Hex(bobPublic, 32), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    uint8_t shared1[32];
    uint8_t shared2[32];
    // Each side joins its own private key with the other's public key, and both must arrive at the
    // same secret.
    ASSERT_TRUE(X25519(U(alice), bobPublic, shared1));
    ASSERT_TRUE(X25519(U(bob), alicePublic, shared2));
    EXPECT_EQ(Hex(shared1, 32), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(Hex(shared2, 32), Hex(shared1, 32));

    // A point of small order would give an all-zero secret: refused.
    const uint8_t zeroPoint[32] = {};
    EXPECT_FALSE(X25519(U(alice), zeroPoint, shared1));
}

TEST(PairingPrimitives, Ed25519MatchesRfc8032AndRejectsTampering)
{
    const std::string seed = Bytes("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    uint8_t publicKey[32];
    ASSERT_TRUE(Ed25519Public(U(seed), publicKey));
    EXPECT_EQ(Hex(publicKey, 32), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    uint8_t signature[64];
    // An empty message may be passed as a null pointer with length 0, both for signing and for
    // verifying.
    ASSERT_TRUE(Ed25519Sign(U(seed), nullptr, 0, signature));
    EXPECT_EQ(Hex(signature, 64), "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e"
                                  "39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(Ed25519Verify(publicKey, nullptr, 0, signature));

    uint8_t message[64];
    for (int i = 0; i < 64; ++i)
        message[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(Ed25519Sign(U(seed), message, 64, signature));
    EXPECT_TRUE(Ed25519Verify(publicKey, message, 64, signature));
    uint8_t bad[64];
    std::memcpy(bad, signature, 64);
    // S fills bytes 32 to 63, least significant first, so 0x80 in the last byte makes it at least
    // 2^255. The group order is only a little above 2^252, and S has to be below it.
    bad[63] = 0x80; // S not reduced
    EXPECT_FALSE(Ed25519Verify(publicKey, message, 64, bad));
    std::memcpy(bad, signature, 64);
    // The good signature is copied back first, so this flipped bit is the only change. Byte 5 lies
    // in R, the first half, so S is intact here.
    bad[5] ^= 1;
    EXPECT_FALSE(Ed25519Verify(publicKey, message, 64, bad));
    message[0] ^= 1;
    EXPECT_FALSE(Ed25519Verify(publicKey, message, 64, signature));
}

TEST(PairingPrimitives, CounterModeMatchesSp80038aAcrossSplitCalls)
{
    const std::string key = Bytes("2b7e151628aed2a6abf7158809cf4f3c");
    const std::string iv = Bytes("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const std::string plain = Bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::string cipher = "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                               "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee";
    // Each split adds up to 64 bytes. After a first call of 10, six bytes of the first keystream
    // block are left, and the next call must use them before it makes a new block. The last split
    // stops and starts at other places, with one call of 17 that crosses a block boundary.
    for (const std::vector<size_t>& split : {std::vector<size_t>{64}, {10, 22, 32}, {1, 15, 16, 17, 15}}) {
        AesCtrState* raw = nullptr;
        ASSERT_EQ(PairingContext::CreateCtr(U(key), U(iv), &raw), 0);
        // CreateCtr hands over a raw pointer that the caller has to delete. Wrapping it at once
        // covers the early return of a failing ASSERT.
        std::unique_ptr<AesCtrState> state(raw);
        std::string out(plain.size(), '\0');
        size_t at = 0;
        for (size_t n : split) {
            ASSERT_EQ(aes_ctr_crypt(state.get(), U(plain) + at, n, reinterpret_cast<uint8_t*>(&out[at])), 0);
            at += n;
        }
        EXPECT_EQ(Hex(out), cipher) << split.size();
    }

    // The counter carries through all sixteen bytes and wraps to zero.
    uint8_t block[16];
    std::memset(block, 0xFF, 16);
    IncrementCounter(block, 1);
    EXPECT_EQ(Hex(block, 16), std::string(32, '0'));
    // Starting from all ones, the first block uses the counter FF..FF and the second 00..00.
    // Encrypting zeros in place leaves the bare keystream in stream, which can then be compared
    // with the two counter blocks encrypted directly.
    const std::string ones(16, '\xFF');
    AesCtrState* raw = nullptr;
    ASSERT_EQ(PairingContext::CreateCtr(U(key), U(ones), &raw), 0);
    std::unique_ptr<AesCtrState> state(raw);
    uint8_t stream[32] = {};
    ASSERT_EQ(aes_ctr_crypt(state.get(), stream, 32, stream), 0);
    // EVP_EncryptUpdate may write up to a block more than its input, so the buffer has 16 bytes
    // beyond the 32 expected.
    uint8_t expected[48];
    int n = 0;
    EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ecb, EVP_aes_128_ecb(), nullptr, U(key), nullptr);
    EVP_CIPHER_CTX_set_padding(ecb, 0);
    const std::string blocks = ones + std::string(16, '\0');
    EVP_EncryptUpdate(ecb, expected, &n, U(blocks), 32);
    EVP_CIPHER_CTX_free(ecb);
    EXPECT_EQ(Hex(stream, 32), Hex(expected, 32));
}

TEST(PairingPrimitives, KeyDerivationHashesLabelThenSecretAndLabelRingWraps)
{
    PairingContext context;
    ASSERT_EQ(context.Init(), 0);
    std::unique_ptr<PairingSession> session(PairingContext::NewSession());
    EXPECT_EQ(session->pairSetupState, 11);
    EXPECT_EQ(session->pairVerifyState, 11);
    for (int i = 0; i < 32; ++i)
        session->sharedSecret[i] = static_cast<uint8_t>(0xA0 + i);
    const std::string secret(reinterpret_cast<char*>(session->sharedSecret), 32);
    uint8_t key[16];
    uint8_t iv[16];
    // A known fill shows whether iv is written. With a null IV label of length 0 only the key is
    // derived, and iv must keep its 0x5C bytes.
    std::memset(iv, 0x5C, 16);
    ASSERT_EQ(context.DeriveKeyAndIv(session.get(), U(std::string("Key-Label")), 9, nullptr, 0, key, iv), 0);
    // The key is the first 16 of the 64 bytes of SHA-512 over the label followed by the secret.
    // The label length leaves out the closing zero, so "Key-Label" counts as 9.
    EXPECT_EQ(Hex(key, 16), Hex(Sha(EVP_sha512(), "Key-Label" + secret).substr(0, 16)));
    for (uint8_t byte : iv)
        EXPECT_EQ(byte, 0x5C);
    ASSERT_EQ(context.DeriveKeyAndIv(session.get(), U(std::string("K")), 1, U(std::string("IV-Label")), 8, key, iv),
              0);
    EXPECT_EQ(Hex(iv, 16), Hex(Sha(EVP_sha512(), "IV-Label" + secret).substr(0, 16)));

    const uint8_t scrambled[23] = {1, 2, 3};
    // The result points into buffers that the context reuses in turn. The next four calls give
    // other buffers and the fifth comes back to this one, so a label has to be used or copied
    // before that. It is 23 bytes long, and bytes 23 to 31 are zero.
    const uint8_t* first = context.DescrambleLabel(scrambled);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(context.DescrambleLabel(scrambled), first);
    EXPECT_EQ(context.DescrambleLabel(scrambled), first);
    for (int i = 23; i < 32; ++i)
        EXPECT_EQ(first[i], 0);
    EXPECT_EQ(context.Release(), 0);
    EXPECT_FALSE(context.Initialized());
    // A second Release finds nothing left to do and still reports success.
    EXPECT_EQ(context.Release(), 0);
}

TEST(PairingIdentity, SeedIsCreatedOncePrivatelyAndGivesOneKeyEverywhere)
{
    // Declared before the contexts, so the variable is set before they look for the state folder,
    // and the folder is removed only after they are gone.
    StateFolder state;
    PairingContext a;
    PairingContext b;
    a.Init();
    b.Init();
    char first[65] = {};
    char second[65] = {};
    ASSERT_EQ(a.PublicKeyText(first), 0);
    ASSERT_EQ(b.PublicKeyText(second), 0);
    // The first call creates the seed and the second context finds it in the file, so both give
    // the same key text.
    EXPECT_STREQ(first, second);
    ASSERT_EQ(std::strlen(first), 64u);
    EXPECT_EQ(std::strspn(first, "0123456789ABCDEF"), 64u);

    struct stat st {};
    ASSERT_EQ(::stat(PelorusStateFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(state.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Keys derive once per session; null outputs copy nothing.
    std::unique_ptr<PairingSession> session(PairingContext::NewSession());
    ASSERT_EQ(a.GetIdentityKeys(session.get(), nullptr, nullptr), 0);
    EXPECT_EQ(session->identityKeysPresent, 1);
    uint8_t publicKey[32];
    uint8_t scalar[32];
    ASSERT_EQ(a.GetIdentityKeys(session.get(), publicKey, scalar), 0);
    // PublicKeyText writes upper-case hex while Hex gives lower case, so the case is changed
    // before the two are compared.
    std::string upper = Hex(publicKey, 32);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper, first);
    // The scalar comes out clamped: the low three bits are clear, and in the last byte bit 7 is
    // clear and bit 6 set, which leaves 0x40 under the mask 0xC0.
    EXPECT_EQ(scalar[0] & 7, 0);
    EXPECT_EQ(scalar[31] & 0xC0, 0x40);

    // The key lives in the file alone: a new file is a new identity.
    ASSERT_EQ(::unlink(PelorusStateFilePath().c_str()), 0);
    // This context has given out the old key before, so the new text shows that it goes back to
    // the file on each call and keeps no key of its own.
    ASSERT_EQ(b.PublicKeyText(second), 0);
    EXPECT_STRNE(first, second);
    // Other values of the file survive and are readable.
    EXPECT_EQ(PelorusStateValue("pi", "6b448552-85ce-4143-a896-e28d12e8a0ab"), "6b448552-85ce-4143-a896-e28d12e8a0ab");
}

TEST(PairingIdentity, UnwritableStateRefusesPairing)
{
    ::setenv("PELORUS_STATE_DIR", "/proc/version/pelorus", 1);
    // /proc/version is a file and not a folder, so nothing can be created below it, not even by
    // root.
    PairingContext context;
    context.Init();
    std::unique_ptr<PairingSession> session(PairingContext::NewSession());
    uint8_t key[32];
    EXPECT_EQ(context.GetIdentityKeys(session.get(), key, nullptr), -1);
    // The flag stays clear after a failure, so the session does not pass for one that has its
    // keys.
    EXPECT_EQ(session->identityKeysPresent, 0);
    ::unsetenv("PELORUS_STATE_DIR");
}

namespace {

// RFC 5054 Appendix B.
const char* kSalt = "beb25379d1a8581eb5a727673a2441ee";
// Fixed input for GeneratePublicValueWith, which turns it into the public value kPublicB below.
const char* kB = "e487cb59d31ac550471e81f00f6928e01dda08e974a004f49e61f5d105284d20";
const char* kPublicB = "bd0c61512c692c0cb6d041fa01bb152d4916a1e77af46ae105393011baf38964dc46a0670dd125b95a981652236f99d9"
                       "b681cbf87837ec996c6da04453728610d0c6ddb58b318885d7d82c7f8deb75ce7bd4fbaa37089e6f9c6059f388838e7a"
                       "00030b331eb76840910440b1b27aaeaeeb4012b7d7665238a8e3fb004b117b58";
const char* kPublicA = "61d5e490f6f1b79547b0704c436f523dd0e560f0c64115bb72557ec44352e8903211c04692272d8b2d1a5358a2cf1b6e"
                       "0bfcf99f921530ec8e39356179eae45e42ba92aeaced825171e1e8b9af6d9c03e1327f44be087ef06530e69f66615261"
                       "eef54073ca11cf5858f0edfdfe15efeab349ef5d76988a3672fac47b0769447b";
const char* kPremaster = "b0dc82babcf30674ae450c0287745e7990a3381f63b387aaf271a10d233861e359b48220f7c4693c9ae12b0a6f67809f"
                         "0876e2d013800d6c41bb59b6d5979b5c00a172b4a2a5903a0bdcaf8a709585eb2afafa8f3499b200210dcc1f10eb3394"
                         "3cd67fc88a2f39a4be5bec4ec0a3212dc346d7e474b29ede8a469ffeca686e5a";

std::unique_ptr<SrpServer> AppendixBServer(const std::string& password = "password123")
{
    const BIGNUM* N = nullptr;
    const BIGNUM* g = nullptr;
    EXPECT_TRUE(SrpGroup("1024", &N, &g));
    auto srp = std::make_unique<SrpServer>();
    // The password is set only after user, group and salt, and the public value is generated last,
    // because it depends on them. The checks are EXPECT because ASSERT returns without a value,
    // which does not compile in a function that has a result.
    EXPECT_EQ(srp->Reset(), 0);
    srp->SetUser("alice");
    srp->SetGroup(N, g);
    EXPECT_EQ(srp->BeginProof(U(Bytes(kSalt)), 16), 0);
    EXPECT_EQ(srp->SetPassword(U(password), password.size()), 0);
    uint8_t B[128];
    size_t length = 0;
    EXPECT_EQ(srp->GeneratePublicValueWith(U(Bytes(kB)), 32, B, &length), 0);
    // The public value depends on the password, so it equals the published one for "password123"
    // alone. Tests with another password skip this check.
    if (password == "password123")
        EXPECT_EQ(Hex(B, length), kPublicB);
    return srp;
}

} // namespace

TEST(PinPairingSrp, MatchesRfc5054AppendixBAndAcceptsTheShortProof)
{
    auto srp = AppendixBServer("password123");
    const std::string A = Bytes(kPublicA);
    uint8_t K[40];
    size_t kLength = 0;
    ASSERT_EQ(srp->ComputeSharedSecret(U(A), A.size(), K, &kLength), 0);
    const std::string S = Bytes(kPremaster);
    // The session key is two SHA-1 digests, over S with a four-byte counter of 0 and then of 1,
    // which gives 2 * 20 = 40 bytes. The explicit length 4 is needed because the counters start
    // with zero bytes, where a plain literal would end.
    const std::string expectedK = Sha(EVP_sha1(), S + std::string("\0\0\0\0", 4))
                                  + Sha(EVP_sha1(), S + std::string("\0\0\0\1", 4));
    ASSERT_EQ(kLength, 40u);
    EXPECT_EQ(Hex(K, 40), Hex(expectedK));

    // The short proof hashes just the server's public value and the session key, without user
    // name, salt or the client's value. The server's answer below has the same form with the
    // client's value in front.
    const std::string shortProof = Sha(EVP_sha1(), Bytes(kPublicB) + expectedK);
    ASSERT_EQ(srp->VerifyClientProof(U(shortProof), 20), 0);
    EXPECT_TRUE(srp->ProofAccepted());
    uint8_t M2[20];
    size_t m2Length = 0;
    ASSERT_EQ(srp->GetServerProof(M2, &m2Length), 0);
    EXPECT_EQ(Hex(M2, 20), Hex(Sha(EVP_sha1(), A + expectedK)));
}

TEST(PinPairingSrp, RefusesWrongProofsAndDegenerateClientValues)
{
    const std::string A = Bytes(kPublicA);
    uint8_t K[40];
    size_t kLength = 0;
    {
        auto srp = AppendixBServer("password124");
        // This succeeds whatever password is set, since the server cannot see a mismatch yet. It
        // shows only at the proof, where a proof of 19 bytes is refused as well.
        ASSERT_EQ(srp->ComputeSharedSecret(U(A), A.size(), K, &kLength), 0);
        const std::string guess(20, '\x11');
        EXPECT_EQ(srp->VerifyClientProof(U(guess), 20), -1);
        EXPECT_EQ(srp->VerifyClientProof(U(guess), 19), -1);
        EXPECT_FALSE(srp->ProofAccepted());
    }
    const BIGNUM* N = nullptr;
    const BIGNUM* g = nullptr;
    ASSERT_TRUE(SrpGroup("1024", &N, &g));
    std::string n(128, '\0');
    // BN_bn2bin writes no leading zeros. The 1024-bit N has its top bit set, so it fills exactly
    // the 128 bytes of n.
    BN_bn2bin(N, reinterpret_cast<uint8_t*>(&n[0]));
    // A of 0 or N makes the secret 0; a value longer than N is refused unread.
    for (const std::string& bad : {std::string(1, '\0'), std::string(128, '\0'), n, std::string(129, '\x01')}) {
        // Each value gets a new server, so one refusal cannot be the cause of the next.
        auto srp = AppendixBServer();
        EXPECT_EQ(srp->ComputeSharedSecret(U(bad), bad.size(), K, &kLength), -1) << Hex(bad).substr(0, 8);
    }
}

TEST(PinPairingSrp, AnswersHaveTheirFixedLayout)
{
    // The leading zeros matter: the list has to carry all 256 bytes, with the 7 still at index 2,
    // and must not shorten the number.
    uint8_t B[256] = {0, 0, 7};
    uint8_t salt[16] = {1};
    uint8_t proof[20] = {2};
    uint8_t epk[32] = {3};
    uint8_t tag[16] = {4};
    const std::string saltAndKey = PinSaltAndKeyList(B, salt);
    const std::string proofList = PinProofList(proof);
    const std::string keyList = PinKeyList(epk, tag);
    EXPECT_EQ(saltAndKey.size(), 342u);
    EXPECT_EQ(proofList.size(), 75u);
    EXPECT_EQ(keyList.size(), 116u);
    // The offset table starts at 300 and has five two-byte entries, since the last offset, 0x119 =
    // 281, does not fit in one byte. The dictionary at 8 takes 5 bytes, "pk" at 13 takes 3, "salt"
    // at 16 takes 5, the key data at 21 takes 4 + 256 and the salt data 3 + 16, which ends at 300.
    // Table and trailer add 10 + 32, making 342.
    EXPECT_EQ(Hex(saltAndKey.substr(300, 10)), "0008000d001000150119");
    EXPECT_EQ(Hex(proofList.substr(40, 3)), "080b11");
    EXPECT_EQ(Hex(keyList.substr(79, 5)), "080d11193c");
    // The lock is held until the test ends, because the tree stays in the reader's arena and is
    // read up to the plist_arena_free call below.
    std::lock_guard<std::mutex> lock(PlistReaderLock());
    const plist_node* root = bplist_read_pldata(U(saltAndKey), saltAndKey.size());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->type, PLIST_DICT);
    const plist_dict_entry* last = root->value.dict;
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->key->value.ascii, "salt");
    ASSERT_NE(last->previous, nullptr);
    EXPECT_STREQ(last->previous->key->value.ascii, "pk");
    ASSERT_EQ(last->previous->value->type, PLIST_DATA);
    EXPECT_EQ(last->previous->value->value.data->length, 256u);
    EXPECT_EQ(last->previous->value->value.data->bytes[2], 7);
    plist_arena_free();
}

TEST(PairVerify, StatesFollowTheMessagesAndOnlyACompleteExchangeVerifies)
{
    StateFolder state;
    PairingContext context;
    context.Init();
    std::unique_ptr<PairingSession> session(PairingContext::NewSession());
    uint8_t identity[32];
    ASSERT_EQ(context.GetIdentityKeys(session.get(), identity, nullptr), 0);

    const std::string senderX = Bytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const std::string senderEd = Bytes("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    uint8_t senderXPublic[32];
    uint8_t senderEdPublic[32];
    ASSERT_TRUE(X25519Public(U(senderX), senderXPublic));
    ASSERT_TRUE(Ed25519Public(U(senderEd), senderEdPublic));
    // Message 1 is 4 + 32 + 32 = 68 bytes: a header starting with 1, the sender's X25519 key, then
    // its Ed25519 key.
    const std::string message1 = std::string("\x01\xAA\xBB\xCC", 4)
                                 + std::string(reinterpret_cast<char*>(senderXPublic), 32)
                                 + std::string(reinterpret_cast<char*>(senderEdPublic), 32);
    uint8_t out[96];
    size_t length = 0;
    // Starts as true so that the check below proves that the step sets it to false.
    bool done = true;
    ASSERT_EQ(context.PairVerifyStep(session.get(), U(message1), 68, out, &length, &done), 0);
    ASSERT_EQ(length, 96u);
    EXPECT_FALSE(done);
    EXPECT_EQ(session->pairVerifyState, 13);
    EXPECT_FALSE(session->Verified());

    // The receiver's signature, decrypted from a fresh counter, covers both keys.
    uint8_t shared[32];
    // The answer is 32 + 64 = 96 bytes: the receiver's X25519 key, then its encrypted signature.
    // The sender can therefore compute the secret from the first 32 bytes and derive from it the
    // key and counter for the rest.
    ASSERT_TRUE(X25519(U(senderX), out, shared));
    const std::string secret(reinterpret_cast<char*>(shared), 32);
    const std::string key = Sha(EVP_sha512(), "Pair-Verify-AES-Key" + secret).substr(0, 16);
    const std::string iv = Sha(EVP_sha512(), "Pair-Verify-AES-IV" + secret).substr(0, 16);
    AesCtrState* raw = nullptr;
    ASSERT_EQ(PairingContext::CreateCtr(U(key), U(iv), &raw), 0);
    std::unique_ptr<AesCtrState> ctr(raw);
    uint8_t signature[64];
    // This uses the first 64 bytes of the keystream. ctr is kept, because message 2 has to be
    // encrypted with the bytes that follow.
    ASSERT_EQ(aes_ctr_crypt(ctr.get(), out + 32, 64, signature), 0);
    uint8_t signedKeys[64];
    // The receiver signs its own key first and the sender's second. The sender's signature further
    // down covers the same keys in the opposite order.
    std::memcpy(signedKeys, out, 32);
    std::memcpy(signedKeys + 32, senderXPublic, 32);
    EXPECT_TRUE(Ed25519Verify(identity, signedKeys, 64, signature));

    // Message 2 of the wrong length fails back to state 11.
    std::unique_ptr<PairingSession> other(PairingContext::NewSession());
    // A separate session is brought to the point where it waits for message 2, so the failure
    // leaves the first session in state 13. The message sent next has 4 + 63 = 67 bytes, one too
    // few.
    ASSERT_EQ(context.PairVerifyStep(other.get(), U(message1), 68, out, &length, &done), 0);
    const std::string short2(4 + 63, '\0');
    EXPECT_EQ(context.PairVerifyStep(other.get(), U(short2), short2.size(), out, &length, &done), -1);
    EXPECT_EQ(other->pairVerifyState, 11);
    EXPECT_EQ(length, 0u);

    // A valid message 2 continues the same keystream.
    std::memcpy(signedKeys, senderXPublic, 32);
    std::memcpy(signedKeys + 32, session->ownX25519Public, 32);
    ASSERT_TRUE(Ed25519Sign(U(senderEd), signedKeys, 64, signature));
    std::string message2(4, '\0');
    message2.resize(68);
    // The signature goes in after four zero header bytes, encrypted with bytes 64 to 127 of the
    // keystream. A counter started afresh would give the receiver a signature it cannot verify.
    ASSERT_EQ(aes_ctr_crypt(ctr.get(), signature, 64, reinterpret_cast<uint8_t*>(&message2[4])), 0);
    ASSERT_EQ(context.PairVerifyStep(session.get(), U(message2), 68, out, &length, &done), 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(session->pairVerifyState, 14);
    EXPECT_TRUE(session->Verified());

    // Repeated after verification, it counts as a new message 1.
    ASSERT_EQ(context.PairVerifyStep(session.get(), U(message2), 68, out, &length, &done), 0);
    // message2 starts with 0 where message1 starts with 1, so after state 14 the leading byte does
    // not keep it from being taken as a first message. The session is unverified again until a new
    // exchange is complete.
    EXPECT_EQ(length, 96u);
    EXPECT_EQ(session->pairVerifyState, 13);
    EXPECT_FALSE(session->Verified());
}
