#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Keeps a secret (the proxy password) out of clear text in a settings store:
// AES-256-GCM under a random 32-byte machine key in a file only the service
// user may read. The stored form carries a marker, so a value written in clear
// by an earlier installation is told apart and handed back unchanged.
class DataProtector
{
public:
    static constexpr const char* kMarker = "qvprot1:";

    explicit DataProtector(std::string keyFilePath);

    // kMarker + base64(iv | tag | cipher text); nullopt when the machine key
    // cannot be read or created, or the cipher fails (nothing must be stored then).
    [[nodiscard]] std::optional<std::string> protect(const std::string& plainText);
    // The plain text of a protected value; a value without the marker is legacy
    // clear text and comes back as it is. nullopt when a protected value cannot
    // be opened (damaged, or the machine key is missing or different).
    [[nodiscard]] std::optional<std::string> unprotect(const std::string& stored);

    static bool isProtected(const std::string& stored);
    // True when the key file exists and its group or others may read it.
    bool keyFileExposed() const;
    // Why the last failed call failed.
    const std::string& lastError() const { return m_lastError; }

private:
    bool loadKey(bool createWhenMissing);

    std::string m_keyFilePath;
    std::vector<unsigned char> m_key;
    std::string m_lastError;
};

} // namespace platform
