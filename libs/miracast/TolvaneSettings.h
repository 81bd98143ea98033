// The library's settings, read from its state file at Init.
#pragma once

#include <cstdint>
#include <string>

namespace orvanti::tolvane::sdk {

struct TolvaneSettings {
    uint16_t listenPort = 7250;
    // Kept for platforms that pair by PIN; unused here and never logged.
    std::string fallbackPin;
    std::string deviceUrl = "http://www.marquel.invalid/";
    std::string containerId;

    // Missing keys take their defaults; a missing container id is drawn at
    // random and stored, so the receiver keeps it across runs.
    static TolvaneSettings Load();
};

// A random GUID in registry text form, "{8-4-4-4-12}" in upper case; empty
// when no random bytes could be drawn.
std::string TolvaneRandomGuidText();

} // namespace orvanti::tolvane::sdk
