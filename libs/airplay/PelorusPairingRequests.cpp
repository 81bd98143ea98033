// The pairing requests of a sender's socket: /pair-setup, /pair-verify and the
// three PIN pairing steps of /pair-setup-pin.
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "libs/airplay/PelorusSrp.h"
#include "libs/airplay/PelorusbplistParser.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

// Both refusal texts take the protocol first and the CSeq echo second. No line break separates the
// echo from Content-Length, so the echo must end with its own CRLF or be empty.
constexpr const char* kPairingRefused = "%s 470 Connection Authorization Required\r\n%sContent-Length: 0\r\n\r\n";
constexpr const char* kPinRefused = "%s 401 Unauthorized\r\n%sContent-Length: 0\r\n\r\n";
constexpr size_t kProofLimit = 256;
constexpr size_t kValueLimit = 512;

const uint8_t* BodyBytes(const PelorusRequest& request)
{
    return reinterpret_cast<const uint8_t*>(request.body.data());
}

// Copies a data value out of the parser's memory. Any other type leaves `out` as it was, and a
// value longer than `limit` only raises `tooLong`, which nothing here lowers again; exactly
// `limit` bytes still pass.
void TakeData(const plist_node* value, size_t limit, std::string& out, bool& tooLong)
{
    if (value->type != PLIST_DATA || !value->value.data)
        return;
    const plist_data* data = value->value.data;
    if (data->length > limit) {
        tooLong = true;
        return;
    }
    out.assign(reinterpret_cast<const char*>(data->bytes), static_cast<size_t>(data->length));
}

} // namespace

// Works out which PIN step a body asks for and copies its fields. An unreadable body, or one whose
// root is not a dictionary, gives step 0, which the caller refuses.
PinRequest ReadPinRequest(const std::string& body)
{
    PinRequest request;
    std::lock_guard<std::mutex> lock(PlistReaderLock());
    const plist_node* root = bplist_read_pldata(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    if (root && root->type == PLIST_DICT) {
        // The pairs are linked last to first: the first recognised key met is
        // the last in the document, and it decides the step.
        for (const plist_dict_entry* e = root->value.dict; e; e = e->previous) {
            if (!e->key || e->key->type != PLIST_ASCII || !e->value)
                continue;
            const std::string key = e->key->value.ascii;
            int step = 0;
            if (key == "user" && e->value->type == PLIST_ASCII) {
                request.user = e->value->value.ascii;
                step = 1;
            } else if (key == "method" && e->value->type == PLIST_ASCII) {
                step = 1;
            } else if (key == "proof") {
                TakeData(e->value, kProofLimit, request.proof, request.tooLong);
                step = 2;
            } else if (key == "pk") {
                TakeData(e->value, kValueLimit, request.pk, request.tooLong);
                step = 2;
            } else if (key == "epk") {
                TakeData(e->value, kValueLimit, request.epk, request.tooLong);
                step = 3;
            } else if (key == "authTag") {
                TakeData(e->value, kValueLimit, request.authTag, request.tooLong);
                step = 3;
            }
            // The first step found is kept, while the fields of other steps are still filled. With
            // "user" before "epk" in the document, "epk" is met first, so the step is 3 although
            // `user` is set as well.
            if (step && !request.step)
                request.step = step;
        }
    }
    // Ends the life of `root` and every node below it, so only copies may leave this function. It
    // has to happen while the reader's lock is still held.
    plist_arena_free();
    return request;
}

// Starts pairing over. The pointer is cleared right after the delete, so it never refers to the
// freed session while the context is reset and a new session is made.
void SubConnectionParam::ReplacePairingSession()
{
    delete pairingSession_;
    pairingSession_ = nullptr;
    pairing_.Reset();
    pairingSession_ = PairingContext::NewSession();
}

// The old session is dropped before the body is checked, so even a refused pair-setup ends
// whatever pairing the connection had.
void SubConnectionParam::HandlePairSetup(const PelorusRequest& request)
{
    ReplacePairingSession();
    uint8_t out[32];
    size_t length = 0;
    bool done = false;
    const int result = pairing_.PairSetupStep(pairingSession_, BodyBytes(request), request.body.size(), out, &length,
                                              &done);
    if (result != 0) {
        MF_LOG() << "Pair Setup failed: " << result;
        (void)SendAnswer(request, kPairingRefused, request.protocol.c_str(), request.cseqEcho.c_str());
        return;
    }
    (void)SendAnswerWithBody(request, std::string(reinterpret_cast<const char*>(out), length),
                             "%s 200 OK\r\n%sContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n",
                             request.protocol.c_str(), request.cseqEcho.c_str(), static_cast<int>(length));
}

void SubConnectionParam::HandlePairVerify(const PelorusRequest& request)
{
    // An existing session is kept: the exchange takes two requests, and the second relies on what
    // the first left in the session. One is created here only when no earlier request did so.
    if (!pairingSession_)
        pairingSession_ = PairingContext::NewSession();
    if (!pairing_.Initialized())
        pairing_.Init();
    uint8_t out[96];
    size_t length = 0;
    bool done = false;
    const int result = pairing_.PairVerifyStep(pairingSession_, BodyBytes(request), request.body.size(), out, &length,
                                               &done);
    if (result != 0) {
        MF_LOG() << "Pair Verify failed: " << result;
        (void)SendAnswer(request, kPairingRefused, request.protocol.c_str(), request.cseqEcho.c_str());
        return;
    }
    // The closing message needs no body in return. Before that, `out` holds `length` bytes that
    // the sender needs for its next message.
    if (done) {
        (void)SendAnswer(request, "%s 200 OK\r\n%s\r\n", request.protocol.c_str(), request.cseqEcho.c_str());
        return;
    }
    (void)SendAnswerWithBody(
        request, std::string(reinterpret_cast<const char*>(out), length),
        "%s 200 OK\r\nServer: AirTunes/230.33\r\n%sContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n",
        request.protocol.c_str(), request.cseqEcho.c_str(), static_cast<int>(length));
}

// Runs one step of the PIN exchange per request, with `srp_` carrying the state between them: step
// 1 creates it, step 2 proves the PIN against it, and step 3 needs its accepted proof. A step
// succeeds by filling `list`; whatever leaves it empty ends in the shared refusal at the bottom.
void SubConnectionParam::HandlePairSetupPin(const PelorusRequest& request)
{
    const char* protocol = request.protocol.c_str();
    const char* cseq = request.cseqEcho.c_str();
    const PinRequest pin = ReadPinRequest(request.body);
    std::string list;
    bool refused = false;
    if (pin.step == 1) {
        // An earlier exchange is dropped first. If this step then fails, `srp_` stays null and
        // steps 2 and 3 are refused until a new step 1 succeeds.
        delete srp_;
        srp_ = nullptr;
        std::string password;
        if (!connection_->PairingPin(&password)) {
            // Without a PIN anybody could finish the exchange.
            MF_LOG() << "PIN pairing refused: no PIN set";
            (void)SendAnswer(request, kPinRefused, protocol, cseq);
            return;
        }
        const BIGNUM* N = nullptr;
        const BIGNUM* g = nullptr;
        auto srp = std::make_unique<SrpServer>();
        uint8_t salt[16];
        uint8_t B[256];
        size_t bLength = 0;
        const bool ok = SrpGroup("2048", &N, &g) && srp->Reset() == 0 && RAND_bytes(salt, sizeof(salt)) == 1;
        if (ok) {
            srp->SetUser(pin.user);
            srp->SetGroup(N, g);
        }
        // The chain stops at the first failure, and its order matters: user and group are set
        // before the proof begins, and the password goes in before the public value is generated
        // from it.
        if (ok && srp->BeginProof(salt, sizeof(salt)) == 0
            && srp->SetPassword(reinterpret_cast<const uint8_t*>(password.data()), password.size()) == 0
            && srp->GeneratePublicValue(B, &bLength) == 0 && bLength <= sizeof(B)) {
            // B is right-aligned in 256 bytes, so a shorter one gets leading zeros and keeps its
            // value as a big-endian number. With `bLength` 255 the copy starts at `padded + 1` and
            // the first byte stays 0.
            uint8_t padded[256] = {};
            std::memcpy(padded + sizeof(padded) - bLength, B, bLength);
            list = PinSaltAndKeyList(padded, salt);
            // Ownership moves to the connection only now; on any failure above, the unique_ptr
            // frees the half-built exchange.
            srp_ = srp.release();
        }
        // Reached after success and failure alike, so this copy of the PIN is wiped either way.
        // OPENSSL_cleanse is used because a plain memset before the end of a buffer's life may be
        // optimised away.
        OPENSSL_cleanse(&password[0], password.size());
    } else if (pin.step == 2 && srp_ && !pin.tooLong) {
        uint8_t K[40];
        size_t kLength = 0;
        uint8_t M2[20];
        size_t m2Length = 0;
        // The shared secret comes first because the proofs depend on it. The server's own proof is
        // fetched only after the client's was accepted, so a sender with the wrong PIN never
        // receives M2.
        if (srp_->ComputeSharedSecret(reinterpret_cast<const uint8_t*>(pin.pk.data()), pin.pk.size(), K, &kLength) == 0
            && srp_->VerifyClientProof(reinterpret_cast<const uint8_t*>(pin.proof.data()), pin.proof.size()) == 0
            && srp_->GetServerProof(M2, &m2Length) == 0) {
            list = PinProofList(M2);
            connection_->CountAcceptance();
            if (RzPelorusServer* server = RzPelorusServer::Existing())
                server->ReportAuthorization(true, connection_->DeviceId(), this);
        } else {
            MF_LOG() << "PIN pairing proof refused";
            // A wrong PIN or password is throttled like a wrong Digest answer.
            connection_->WaitBeforeRefusal(*this);
            // Remembers to count the refusal after the answer has gone out. Missing PINs,
            // oversized fields and steps out of order do not set it.
            refused = true;
        }
        OPENSSL_cleanse(K, sizeof(K));
    } else if (pin.step == 3 && srp_ && srp_->ProofAccepted() && !pin.tooLong && !pin.epk.empty()
               && !pin.authTag.empty()) {
        // The sender's key must check out before the session is replaced.
        auto session = std::unique_ptr<PairingSession>(PairingContext::NewSession());
        uint8_t ownKey[32];
        uint8_t encrypted[48];
        uint8_t tag[16];
        if (pairing_.GetIdentityKeys(session.get(), ownKey, nullptr) == 0
            && PinExchangeKeys(srp_->SessionKey(), reinterpret_cast<const uint8_t*>(pin.epk.data()), pin.epk.size(),
                               reinterpret_cast<const uint8_t*>(pin.authTag.data()), pin.authTag.size(), ownKey,
                               encrypted, tag)) {
            // From here on nothing can refuse the request. The keys derived above went into the
            // temporary session, so they are derived again for the one that stays.
            ReplacePairingSession();
            (void)pairing_.GetIdentityKeys(pairingSession_, nullptr, nullptr);
            list = PinKeyList(encrypted, tag);
        }
    }
    // Also catches step 0, a step without its predecessor and an oversized field, since none of
    // the branches above ran for them.
    if (list.empty()) {
        (void)SendAnswer(request, kPinRefused, protocol, cseq);
        if (refused)
            connection_->CountRefusal(*this);
        return;
    }
    (void)SendAnswerWithBody(request, list,
                             "%s 200 OK\r\nServer: AirTunes/230.33\r\nContent-Type: "
                             "application/x-apple-binary-plist\r\n%sContent-Length: %d\r\n\r\n",
                             protocol, cseq, static_cast<int>(list.size()));
}

} // namespace orvanti::pelorus::sdk
