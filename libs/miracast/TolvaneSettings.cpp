/*
 * Builds the settings from the state file and makes the random GUID text used as a container id.
 * Load checks the port, takes the other values as stored, and writes back an id it had to draw.
 */
#include "libs/miracast/TolvaneSettings.h"

#include <cstdio>
#include <cstdlib>
#include <openssl/rand.h>

#include "libs/runtime/log.h"
#include "libs/runtime/statefile.h"

namespace orvanti::tolvane::sdk {

std::string TolvaneRandomGuidText()
{
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1)
        return {};
    // Two braces, 32 digits, 4 hyphens and the terminator make 39.
    char text[39];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

TolvaneSettings TolvaneSettings::Load()
{
    TolvaneSettings s;
    const std::string port = TolvaneStateValue("miracast/listenport", "");
    if (!port.empty()) {
        char* end = nullptr;
        const long value = std::strtol(port.c_str(), &end, 10);
        // The whole text must be a number from 1 to 65535: 8080 is taken, while 80x and 70000 are
        // logged and leave 7250.
        if (*end == '\0' && value > 0 && value < 65536)
            s.listenPort = static_cast<uint16_t>(value);
        else
            MF_LOG() << "ignoring miracast/listenport " << port;
    }
    s.fallbackPin = TolvaneStateValue("miracast/fallbackpin", "");
    s.deviceUrl = TolvaneStateValue("miracast/deviceurl", s.deviceUrl);
    s.containerId = TolvaneStateValue("miracast/containerid", "");
    if (s.containerId.empty()) {
        s.containerId = TolvaneRandomGuidText();
        // If storing fails, the new id still serves this run.
        if (!s.containerId.empty() && TolvaneStateWriteValue("miracast/containerid", s.containerId) != 0)
            MF_LOG() << "cannot store miracast/containerid";
    }
    return s;
}

} // namespace orvanti::tolvane::sdk
