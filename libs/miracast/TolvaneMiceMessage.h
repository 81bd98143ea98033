// Messages of Miracast over infrastructure connection establishment: a 2-byte
// big-endian size of the whole message, version 1, a command byte, then TLVs
// of a type byte, a 2-byte big-endian length and the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace orvanti::tolvane::sdk {

constexpr uint8_t kMiceSourceReady = 0x01;
constexpr uint8_t kMiceStopProjection = 0x02;

struct TolvaneMiceMessage {
    uint8_t command = 0;
    bool hasFriendlyName = false;
    std::wstring friendlyName;
    bool hasRtspPort = false;
    uint16_t rtspPort = 0;
    // The source's own identity, the same on every connection it makes.
    bool hasSourceId = false;
    uint8_t sourceId[16] = {};
};

// Reads the message at the start of data[0..size). The bytes it took; 0 when
// the message is not complete yet; -1 when it is malformed, with the reason
// in *error.
int TolvaneReadMiceMessage(const uint8_t* data, size_t size, TolvaneMiceMessage* message, std::string* error);

// UTF-16LE text as wide characters; unpaired surrogates become U+FFFD.
std::wstring TolvaneUtf16LeToWide(const uint8_t* data, size_t size);

} // namespace orvanti::tolvane::sdk
