#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace snowplow {

// Base64 with the URL-safe alphabet and no padding, as the collector expects in ue_px and cx.
std::string base64url_encode(const std::string& bytes);
// A random (version 4) UUID in its usual text form.
std::string random_uuid();
// Compact JSON text; invalid UTF-8 in caller text is replaced rather than thrown.
std::string compact_json(const nlohmann::json& j);
// Milliseconds since the Unix epoch.
int64_t now_ms();

} // namespace snowplow
