// The library's settings and the TLS credentials every Cast channel presents.
// Both come from the library's state file ("rembrel.ini"); a missing key and
// certificate pair is made at Init, once, and kept private (0600).
#pragma once

#include <string>

#include "libs/runtime/tls.h"

namespace orvanti::rembrel::sdk {

struct RembrelSettings {
    std::string certFile;
    std::string keyFile;
    std::string scpdUrl; // the device description's SCPDURL

    // The state file's values, defaults where a key is missing.
    static RembrelSettings Read();
};

// When neither PEM file exists, makes an RSA-2048 key and a self-signed
// certificate for `commonName` (valid 10 years) and writes both 0600. True
// when the files exist afterwards or already did (whether they are usable is
// UsableCredentials'); false (logged) when making or writing them failed.
[[nodiscard]] bool PrepareCredentials(const RembrelSettings& settings, const std::string& commonName);

// True when both files read as PEM, the key is RSA and the pair matches.
[[nodiscard]] bool UsableCredentials(const std::string& certFile, const std::string& keyFile);

// A TLS 1.2-only server context over the pair; null (logged) when it fails.
[[nodiscard]] TlsContext ChannelTlsContext(const std::string& certFile, const std::string& keyFile);

} // namespace orvanti::rembrel::sdk
