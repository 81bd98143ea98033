// The receiver's answer to a source's capability request.
#pragma once

#include <string>

namespace orvanti::tolvane::sdk {

// The parameter body. `quality` picks the video formats (1: 1280x720 only);
// `secondGeneration` answers wfd2_video_formats in place of wfd_video_formats.
// Control characters are removed from `receiverName`.
std::string TolvaneCapabilityBody(int rtpPort, int quality, bool secondGeneration, const std::string& receiverName,
                                  const std::string& deviceUrl);

// `text` without characters below 0x20 and 0x7F.
std::string TolvaneWithoutControlCharacters(const std::string& text);

} // namespace orvanti::tolvane::sdk
