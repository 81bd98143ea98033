/*
 * Keeps small string settings in one ini file that is read afresh for each lookup and rewritten
 * whole for each store. The environment picks the folder, ProductWord supplies the file name and
 * the section header, and ReadEntries and WriteEntries turn the file into a sorted map and back.
 * StateValue and StateWriteValue hold one process-wide lock across their file work, so a store's
 * read, change and rename cannot interleave with another thread's.
 */
#include "libs/runtime/statefile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MF_NAMESPACE {

namespace {

// The product word in upper or lower case followed by `suffix`.
std::string ProductWord(bool upper, const char* suffix)
{
    std::string word = MF_PRODUCT_TEXT;
    for (char& ch : word)
        ch = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(ch))
                                     : std::tolower(static_cast<unsigned char>(ch)));
    return word + suffix;
}

// The mutex is not recursive: StateValue and StateWriteValue take it, so neither may call the
// other, while the helpers they share take no lock.
std::mutex& StateLock()
{
    static std::mutex lock;
    return lock;
}

// Creates the missing folders of `path`; the last one is private.
bool MakeFolder(const std::string& path)
{
    // Starting at 1 skips the root slash: "/a/b" leads to mkdir for "/a" and then "/a/b", and only
    // the last asks for 0700. Folders that exist already give EEXIST and keep their mode.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        const mode_t mode = at == path.size() ? 0700 : 0755;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes back for a plain file of that name, so the end result is checked to be a
    // folder.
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
        // Only the first '=' splits the line, so a value may itself contain '=', as Base64 padding
        // does.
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
    std::string text = "[" + ProductWord(false, "]\n");
    for (const auto& e : entries)
        text += e.first + "=" + e.second + "\n";
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    // With any leftover temporary unlinked, O_EXCL insists on a newly created file, so the 0600
    // mode really applies.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        // A short write counts as a failure, and fsync comes before the rename so that the
        // contents are on disk before the file takes its final name.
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

} // namespace

std::string MF_NAME(StateFolder)()
{
    const char* explicitDir = std::getenv(ProductWord(true, "_STATE_DIR").c_str());
    if (explicitDir && *explicitDir)
        return explicitDir;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/LumaroCast";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/state/LumaroCast";
}

std::string MF_NAME(StateFilePath)()
{
    return MF_NAME(StateFolder)() + "/" + ProductWord(false, ".ini");
}

std::string MF_NAME(StateValue)(const std::string& key, const std::string& fallback)
{
    std::lock_guard<std::mutex> lock(StateLock());
    auto entries = ReadEntries(MF_NAME(StateFilePath)());
    const auto found = entries.find(key);
    std::string value = found != entries.end() ? found->second : fallback;
    for (auto& e : entries)
        OPENSSL_cleanse(&e.second[0], e.second.size());
    return value;
}

bool MF_NAME(MakeStateFolder)()
{
    return MakeFolder(MF_NAME(StateFolder)());
}

int MF_NAME(StateWriteValue)(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(StateLock());
    if (!MF_NAME(MakeStateFolder)())
        return -1;
    const std::string path = MF_NAME(StateFilePath)();
    // The other keys are read first because WriteEntries replaces the whole file; comment lines,
    // which ReadEntries skips, do not survive a store.
    auto entries = ReadEntries(path);
    entries[key] = value;
    const bool ok = WriteEntries(path, entries);
    for (auto& e : entries)
        OPENSSL_cleanse(&e.second[0], e.second.size());
    return ok ? 0 : -2;
}

} // namespace MF_NAMESPACE
