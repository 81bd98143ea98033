// SRP-6a server side of PIN pairing (SHA-1, RFC 5054 groups) and the
// property-list answers of the three /pair-setup-pin steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct bignum_st BIGNUM;
typedef struct bignum_ctx BN_CTX;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace orvanti::pelorus::sdk {

// N and g of an RFC 5054 group by its name ("1024", "2048", ...); not owned.
bool SrpGroup(const char* name, const BIGNUM** N, const BIGNUM** g);

class SrpServer {
public:
    SrpServer();
    ~SrpServer();
    SrpServer(const SrpServer&) = delete;
    SrpServer& operator=(const SrpServer&) = delete;

    int Reset();
    void SetUser(const std::string& user) { user_ = user; }
    void SetGroup(const BIGNUM* N, const BIGNUM* g);
    int BeginProof(const uint8_t* salt, size_t saltLength);
    int SetPassword(const uint8_t* password, size_t length);
    // Draws b from the secure random source; B in minimal form into `out`
    // (room for the byte length of N).
    int GeneratePublicValue(uint8_t* out, size_t* length);
    // The same with a given secret exponent (known-answer checks).
    int GeneratePublicValueWith(const uint8_t* b, size_t bLength, uint8_t* out, size_t* length);
    int ComputeSharedSecret(const uint8_t* A, size_t aLength, uint8_t* K, size_t* kLength);
    int VerifyClientProof(const uint8_t* proof, size_t length);
    int GetServerProof(uint8_t* out, size_t* length);
    bool ProofAccepted() const { return proofAccepted_; }
    const uint8_t* SessionKey() const { return K_; }
    int ModulusBytes() const;

private:
    std::string user_;
    uint8_t salt_[16] = {};
    const BIGNUM* N_ = nullptr;
    const BIGNUM* g_ = nullptr;
    BIGNUM* v_ = nullptr;
    BIGNUM* x_ = nullptr;
    BIGNUM* b_ = nullptr;
    BIGNUM* B_ = nullptr;
    BIGNUM* u_ = nullptr;
    BIGNUM* S_ = nullptr;
    uint8_t K_[40] = {};
    uint8_t M2_[20] = {};
    bool proofAccepted_ = false;
    bool haveK_ = false;
    EVP_MD_CTX* clientProof_ = nullptr;      // M1 transcript
    EVP_MD_CTX* serverProof_ = nullptr;      // A ‖ M1 ‖ K
    EVP_MD_CTX* shortServerProof_ = nullptr; // A ‖ K
    EVP_MD_CTX* shortClientProof_ = nullptr; // B ‖ K
    BN_CTX* bn_ = nullptr;
};

// What a /pair-setup-pin body asks for: the step chosen by the last
// recognised key, and the values (empty when missing or of another type).
struct PinRequest {
    int step = 0;
    std::string user;
    std::string proof;
    std::string pk;
    std::string epk;
    std::string authTag;
    bool tooLong = false; // a value above its limit was left out
};
PinRequest ReadPinRequest(const std::string& body);

// Answers of the three steps, binary property lists of 342, 75 and 116 bytes.
std::string PinSaltAndKeyList(const uint8_t B[256], const uint8_t salt[16]);
std::string PinProofList(const uint8_t M2[20]);
std::string PinKeyList(const uint8_t epk[32], const uint8_t tag[16]);

// Step 3 cryptography: decrypts and checks the sender's key (IV + 1), then
// encrypts `ownKey` (IV + 2). Key and IV come from the 40-byte session key.
bool PinExchangeKeys(const uint8_t K[40], const uint8_t* epk, size_t epkLength, const uint8_t* tag, size_t tagLength,
                     const uint8_t ownKey[32], uint8_t encrypted[32], uint8_t ownTag[16]);

} // namespace orvanti::pelorus::sdk
