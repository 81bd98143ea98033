// The channel's reply writer: compact JSON with members in insertion order and
// every number printed as "%1.17g" would print it in the C locale, whatever
// locale the host process runs under.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace orvanti::rembrel::sdk {

using Json = nlohmann::ordered_json;

std::string WriteCompactJson(const Json& value);
// "%1.17g" and "%0.2f" of `value`, in the C locale.
std::string FormatNumber(double value);
std::string FormatTwoDecimals(double value);

// A JSON number member cut toward zero to a 32-bit integer, held at the
// range's ends; 0 when absent or not a number.
int32_t IntegerMember(const Json& object, const char* name);

} // namespace orvanti::rembrel::sdk
