/*
 * Builds a log record in memory and sends it to standard error when the record is destroyed. The
 * constructor writes the source prefix, the caller streams the message, and the destructor adds
 * the newline and tests the level.
 */
#include "libs/runtime/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace MF_NAMESPACE {

namespace {

// Source names are file base names without directory or extension.
std::string SourceName(const char* path)
{
    std::string s = path ? path : "";
    const size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    // Only the last extension goes: "libs/runtime/log.cpp" becomes "log". A leading dot is kept,
    // or a name such as ".conf" would end up empty.
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        s.erase(dot);
    return s;
}

// One write per line, so lines of different threads never interleave.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

MF_NAME(Log)::MF_NAME(Log)(const char* sourcePath, int line, int32_t level)
    : level_(level)
{
    stream_ << "(" << SourceName(sourcePath) << ":" << line << "): ";
}

MF_NAME(Log)::~MF_NAME(Log)()
{
    if (level_ < kLevel)
        return;
    stream_ << "\n";
    const std::string text = stream_.str();
    if (!WriteAll(STDERR_FILENO, text)) {
        std::fprintf(stderr, "%s", text.c_str());
        std::fflush(stderr);
    }
}

// Cuts at the first parenthesis, then drops everything up to the last space: "int ns::A::Run(int)"
// becomes "ns::A::Run". Null gives an empty name.
std::string QualifiedFunctionName(const char* prettyFunction)
{
    std::string s = prettyFunction ? prettyFunction : "";
    const size_t paren = s.find('(');
    if (paren != std::string::npos)
        s.erase(paren);
    const size_t space = s.find_last_of(' ');
    if (space != std::string::npos)
        s.erase(0, space + 1);
    return s;
}

} // namespace MF_NAMESPACE
