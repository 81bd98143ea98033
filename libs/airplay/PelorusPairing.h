// Pairing keys and primitives shared by pair-setup, pair-verify and PIN
// pairing: the per-connection context, its session, AES-128 counter mode, the
// key derivation and the device's Ed25519 identity key (over OpenSSL EVP).
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace orvanti::pelorus::sdk {

// AES-128 in counter mode with one keystream running across calls. Each state
// has its own cipher context, so a second state never changes the first's key.
struct AesCtrState {
    EVP_CIPHER_CTX* cipher = nullptr;
    ~AesCtrState();
};

// Encrypts or decrypts (the same operation); `out` may equal `in`. 0 or -1.
int aes_ctr_crypt(AesCtrState* state, const uint8_t* in, size_t length, uint8_t* out);

enum : int32_t {
    kPairWaitingMessage1 = 11,
    kPairWaitingMessage2 = 13,
    kPairVerified = 14,
};

struct PairingSession {
    ~PairingSession();

    int32_t pairSetupState = kPairWaitingMessage1;
    int32_t pairVerifyState = kPairWaitingMessage1;
    uint8_t ownX25519Public[32] = {};
    uint8_t ownX25519Secret[32] = {};
    uint8_t senderEd25519Public[32] = {};
    uint8_t senderX25519Public[32] = {};
    uint8_t sharedSecret[32] = {};
    int32_t identityKeysPresent = 0;
    uint8_t identityPublic[32] = {};
    uint8_t identitySeed[32] = {}; // the RFC 8032 private key
    AesCtrState* ctr = nullptr;
    int32_t hasCtr = 0;

    // True once both pair-verify messages were valid and the agreed secret is
    // not all zero: only then may stream keys come from this session.
    bool Verified() const;
};

class PairingContext {
public:
    PairingContext() = default;
    ~PairingContext() { Release(); }
    PairingContext(const PairingContext&) = delete;
    PairingContext& operator=(const PairingContext&) = delete;

    int Init();
    int Release();
    void Reset();
    bool Initialized() const { return initialized_; }

    static PairingSession* NewSession();
    // Derives the identity key pair into the session once; -1 when the
    // identity seed is unavailable (pairing is then refused).
    int GetIdentityKeys(PairingSession* session, uint8_t publicKey[32], uint8_t secret[32]);
    // The identity public key as 64 uppercase hex digits and a NUL.
    int PublicKeyText(char text[65]);
    static int RandomBytes(uint8_t out[32]);
    const uint8_t* DescrambleLabel(const uint8_t scrambled[23]);
    int DeriveKeyAndIv(const PairingSession* session, const uint8_t* keyLabel, size_t keyLabelLength,
                       const uint8_t* ivLabel, size_t ivLabelLength, uint8_t key[16], uint8_t iv[16]);
    static int CreateCtr(const uint8_t key[16], const uint8_t iv[16], AesCtrState** state);

    // Body of /pair-setup: 32 bytes in, the identity public key out.
    int PairSetupStep(PairingSession* session, const uint8_t* body, size_t length, uint8_t* out, size_t* outLength,
                      bool* done);
    // Body of /pair-verify; `out` holds at least 96 bytes.
    int PairVerifyStep(PairingSession* session, const uint8_t* body, size_t length, uint8_t* out, size_t* outLength,
                       bool* done);

private:
    bool initialized_ = false;
    uint8_t labels_[5][32] = {};
    int labelIndex_ = 0;
};

// Primitives of the exchanges (RFC 7748, RFC 8032, FIPS 180-4).
bool X25519(const uint8_t secret[32], const uint8_t point[32], uint8_t out[32]);
bool X25519Public(const uint8_t secret[32], uint8_t out[32]);
bool Ed25519Public(const uint8_t seed[32], uint8_t out[32]);
bool Ed25519Sign(const uint8_t seed[32], const uint8_t* message, size_t length, uint8_t signature[64]);
bool Ed25519Verify(const uint8_t publicKey[32], const uint8_t* message, size_t length, const uint8_t signature[64]);
void Sha512(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength, uint8_t digest[64]);
// Adds `add` to all 16 bytes read as one big-endian number.
void IncrementCounter(uint8_t block[16], unsigned add);

} // namespace orvanti::pelorus::sdk
