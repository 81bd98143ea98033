#include "libs/airplay/PelorusStateFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr const char* kSeedKey = "seed";

std::mutex& StateLock()
{
    static std::mutex lock;
    return lock;
}

// Creates the missing folders of `path`; the last one is private.
bool MakeFolder(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        const mode_t mode = at == path.size() ? 0700 : 0755;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// key=value lines; section headers, comments and malformed lines are skipped.
std::map<std::string, std::string> ReadEntries(const std::string& path)
{
    std::map<std::string, std::string> entries;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return entries;
    std::string text;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0 && text.size() < 65536)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '[' || line[0] == '#' || line[0] == ';' || eq == std::string::npos)
            continue;
        entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
    OPENSSL_cleanse(&text[0], text.size());
    return entries;
}

// Replaces the file in one rename so a crash never leaves half a key behind.
bool WriteEntries(const std::string& path, const std::map<std::string, std::string>& entries)
{
    std::string text = "[pelorus]\n";
    for (const auto& e : entries)
        text += e.first + "=" + e.second + "\n";
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
    }
    OPENSSL_cleanse(&text[0], text.size());
    if (ok)
        ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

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
            value = value * 16 + d;
        }
        out[i] = static_cast<uint8_t>(value);
    }
    return true;
}

} // namespace

std::string PelorusStateFolder()
{
    const char* explicitDir = std::getenv("PELORUS_STATE_DIR");
    if (explicitDir && *explicitDir)
        return explicitDir;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/LumaroCast";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/state/LumaroCast";
}

std::string PelorusStateFilePath()
{
    return PelorusStateFolder() + "/pelorus.ini";
}

std::string PelorusStateValue(const std::string& key, const std::string& fallback)
{
    std::lock_guard<std::mutex> lock(StateLock());
    auto entries = ReadEntries(PelorusStateFilePath());
    const auto found = entries.find(key);
    std::string value = found != entries.end() ? found->second : fallback;
    for (auto& e : entries)
        OPENSSL_cleanse(&e.second[0], e.second.size());
    return value;
}

bool PelorusIdentitySeed(uint8_t seed[32])
{
    std::lock_guard<std::mutex> lock(StateLock());
    const std::string folder = PelorusStateFolder();
    const std::string path = PelorusStateFilePath();
    auto entries = ReadEntries(path);
    auto found = entries.find(kSeedKey);
    bool ok = false;
    if (found != entries.end()) {
        ok = ParseHex32(found->second, seed);
        if (!ok)
            MF_LOG() << "identity seed in " << path << " is unreadable, pairing refused";
    } else if (!MakeFolder(folder)) {
        MF_LOG() << "state folder " << folder << " cannot be created, pairing refused";
    } else if (RAND_priv_bytes(seed, 32) != 1) {
        MF_LOG() << "no random bytes for the identity seed, pairing refused";
    } else {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (int i = 0; i < 32; ++i) {
            hex += digits[seed[i] >> 4];
            hex += digits[seed[i] & 15];
        }
        entries[kSeedKey] = hex;
        OPENSSL_cleanse(&hex[0], hex.size());
        ok = WriteEntries(path, entries);
        if (!ok)
            MF_LOG() << "identity seed cannot be stored in " << path << ", pairing refused";
    }
    for (auto& e : entries)
        OPENSSL_cleanse(&e.second[0], e.second.size());
    if (!ok)
        OPENSSL_cleanse(seed, 32);
    return ok;
}

} // namespace orvanti::pelorus::sdk
