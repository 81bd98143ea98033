// The answers of the device-description responder on port 1400.
#pragma once

#include <cstddef>
#include <string>

namespace orvanti::rembrel::sdk {

constexpr int kWebPort = 1400;
// A request is read into this many bytes at most, its terminator included.
constexpr size_t kWebRequestBytes = 8192;
constexpr size_t kDescriptionNameLimit = 259;

extern const char kNotFoundAnswer[];

// "uuid:" and the 32-digit device id grouped 8-4-4-4-12.
std::string UdnFromDeviceId(const std::string& deviceId);

// The whole answer to one request text: the device description for a path
// that names /ssdp/device-desc.xml, else the 404 answer; empty when the text
// holds no request line. `localAddress` is the address the request came in on.
std::string WebAnswer(const char* request, const std::string& localAddress, const std::string& friendlyName,
                      const std::string& deviceId, const std::string& scpdUrl);

} // namespace orvanti::rembrel::sdk
