/*
 * Turns the identity seed into 64 hex digits for the state file and back again. A stored value is
 * parsed; when there is none, random bytes are drawn, written out and handed over only after the
 * write succeeded. A single mutex spans reading and writing, so two first callers can't create
 * different seeds.
 */
#include "libs/airplay/PelorusStateFile.h"

#include <mutex>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "libs/runtime/log.h"
#include "libs/runtime/statefile.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr const char* kSeedKey = "seed";

// Needs exactly 64 digits of either case. On false, `out` may be partly filled, which the caller
// wipes.
bool ParseHex32(const std::string& hex, uint8_t out[32])
{
    if (hex.size() != 64)
        return false;
    for (size_t i = 0; i < 32; ++i) {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[2 * i + k];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            // "a7" gives 10, then 10 * 16 + 7 = 167.
            value = value * 16 + d;
        }
        out[i] = static_cast<uint8_t>(value);
    }
    return true;
}

} // namespace

bool PelorusIdentitySeed(uint8_t seed[32])
{
    // One seed for every caller: the first one stores it, the others read it.
    static std::mutex seedLock;
    std::lock_guard<std::mutex> lock(seedLock);
    const std::string path = PelorusStateFilePath();
    std::string stored = PelorusStateValue(kSeedKey, "");
    bool ok = false;
    // A stored but malformed value ends in refusal. It is not replaced by a new seed, which would
    // silently change the device's identity.
    if (!stored.empty()) {
        ok = ParseHex32(stored, seed);
        if (!ok)
            MF_LOG() << "identity seed in " << path << " is unreadable, pairing refused";
    } else if (RAND_priv_bytes(seed, 32) != 1) {
        MF_LOG() << "no random bytes for the identity seed, pairing refused";
    } else {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (int i = 0; i < 32; ++i) {
            hex += digits[seed[i] >> 4];
            hex += digits[seed[i] & 15];
        }
        const int written = PelorusStateWriteValue(kSeedKey, hex);
        OPENSSL_cleanse(&hex[0], hex.size());
        // An unsaved seed counts as failure, because the next call would draw another one.
        ok = written == 0;
        if (written == -1)
            MF_LOG() << "state folder " << PelorusStateFolder() << " cannot be created, pairing refused";
        else if (!ok)
            MF_LOG() << "identity seed cannot be stored in " << path << ", pairing refused";
    }
    OPENSSL_cleanse(&stored[0], stored.size());
    if (!ok)
        OPENSSL_cleanse(seed, 32);
    return ok;
}

} // namespace orvanti::pelorus::sdk
