#pragma once

#include <map>
#include <sstream>
#include <string>

namespace testsupport {

// "key=value" lines, as ffprobe and the Python peers print them.
inline std::map<std::string, std::string> KeyValues(const std::string& output)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

} // namespace testsupport
