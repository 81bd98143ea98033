// Pairing bodies as senders could send them. The first byte chooses the
// target: pair-setup, pair-verify (on one session that lives across inputs,
// so message 2 paths are reached), a /pair-setup-pin body, or an SRP client
// value against a fixed server exchange.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/PelorusSrp.h"

using namespace orvanti::pelorus::sdk;

namespace {

// Fixture that is built once and kept for the whole run. The state directory variable is set
// before Init, so it is in place when the context starts; if mkdtemp fails, the variable stays as
// it was. The context is initialised before the session is created.
struct Pairing {
    Pairing()
    {
        char pattern[] = "/tmp/pelorus-fuzz-XXXXXX";
        if (const char* dir = ::mkdtemp(pattern))
            ::setenv("PELORUS_STATE_DIR", dir, 1);
        context.Init();
        session.reset(PairingContext::NewSession());
    }
    PairingContext context;
    std::unique_ptr<PairingSession> session;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call. The session carries over, so what an input does in the first two
    // cases can depend on the inputs before it.
    static Pairing pairing;
    if (size < 1)
        return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    uint8_t out[96];
    size_t outLength = 0;
    bool done = false;
    // Only the low two bits count: 0x07 & 3 is 3 and lands in the default case.
    switch (data[0] & 3) {
    case 0:
        (void)pairing.context.PairSetupStep(pairing.session.get(), body, length, out, &outLength, &done);
        break;
    case 1:
        (void)pairing.context.PairVerifyStep(pairing.session.get(), body, length, out, &outLength, &done);
        break;
    case 2: {
        const PinRequest request = ReadPinRequest(std::string(reinterpret_cast<const char*>(body), length));
        if (request.proof.size() > 256 || request.pk.size() > 512 || request.epk.size() > 512
            || request.authTag.size() > 512)
            std::abort();
        break;
    }
    default: {
        const BIGNUM* N = nullptr;
        const BIGNUM* g = nullptr;
        if (!SrpGroup("1024", &N, &g))
            std::abort();
        // Salt, server secret and PIN are constants, so the client's bytes are the only thing that
        // varies here.
        SrpServer srp;
        srp.Reset();
        srp.SetUser("fuzz");
        srp.SetGroup(N, g);
        const uint8_t salt[16] = {1};
        const uint8_t b[32] = {2};
        // 1024 bits make 128 bytes, the room a public value of this group needs.
        uint8_t B[128];
        size_t bLength = 0;
        const std::string pin = "1234";
        srp.BeginProof(salt, 16);
        srp.SetPassword(reinterpret_cast<const uint8_t*>(pin.data()), pin.size());
        srp.GeneratePublicValueWith(b, sizeof(b), B, &bLength);
        uint8_t K[40];
        size_t kLength = 0;
        // The body serves twice: whole as the client value, then its first bytes as the proof. A
        // 33-byte body gives a 20-byte proof, a 5-byte body one of 5. A nonzero result skips the
        // proof.
        if (srp.ComputeSharedSecret(body, length, K, &kLength) == 0)
            (void)srp.VerifyClientProof(body, length > 20 ? 20 : length);
        break;
    }
    }
    return 0;
}
