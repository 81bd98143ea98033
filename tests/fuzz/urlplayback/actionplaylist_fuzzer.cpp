// A sender's "/action" playlist answer: the parse, the master choice under a
// cap from the first four bytes, and the media playlist's place.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "libs/airplay/PelorusActionPlaylist.h"

using namespace orvanti::pelorus::sdk;

// Takes a cap and a flag from the first four bytes and playlist text from the rest, then traps if
// the master choice disagrees with the parsed variants.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The upper bound also keeps the text length within an int.
    if (size < 4 || size > (1 << 20))
        return 0;
    uint32_t raw = 0;
    std::memcpy(&raw, data, 4);
    // The remainder keeps the argument in 0 to 4095: raw 5000 gives 904.
    const int cap = YouTubeSession::BandwidthCap(static_cast<int64_t>(raw % 4096));
    const char* text = reinterpret_cast<const char*>(data + 4);
    const int length = static_cast<int>(size - 4);
    M3u8Parser parser;
    if (YouTubeSession::FetchPlaylist(parser, text, length) == 0) {
        const ActionMasterChoice choice = YouTubeSession::ChooseMaster(parser, cap);
        if (parser.variants.empty() != (choice.variant < 0))
            __builtin_trap();
        // The cast keeps the comparison signed; against an unsigned size, a choice of -1 would
        // look huge and trap.
        if (choice.variant >= static_cast<int>(parser.variants.size()))
            __builtin_trap();
        if (!choice.audioGroup.empty() && choice.audioUrl.empty() && parser.media.empty())
            __builtin_trap();
        bool noItag = false;
        (void)YouTubeSession::IsAudioPlaylist(std::string(text, static_cast<size_t>(length)), choice.audioGroup,
                                              raw & 1, &noItag);
    }
    parser.Clear();
    return 0;
}
