#pragma once
// Runs a shell command for a test and returns its standard output.

#include <cstdio>
#include <string>

namespace lumaro_test {

// The command's standard output; *status gets pclose's result when asked.
inline std::string RunCommand(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    const int rc = ::pclose(p);
    if (status)
        *status = rc;
    return out;
}

} // namespace lumaro_test
