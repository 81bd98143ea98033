// The "/play" and "/action" request handling: the first byte picks the body
// kind (play fields, action fields with their playlist and master choice, or
// a "/rate" / "/scrub" target), the rest is what the sender sent.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/airplay/PelorusActionPlaylist.h"
#include "libs/airplay/PelorusPlayRequest.h"
#include "libs/airplay/PelorusPlaybackEvents.h"

using namespace orvanti::pelorus::sdk;

// Turns the bytes after the first into a string and sends it down one of three paths chosen by the
// first byte. The checks cover results only: addresses stay within the limit, numbers are finite,
// and a chosen variant exists.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // The remainder makes each byte value valid: 4 gives 1, the action body.
    switch (data[0] % 3) {
    case 0: {
        const PlayFields fields = ReadPlayBody(rest);
        const std::string address = MediaAddress(fields.item);
        if (address.size() > kMaxMediaAddress)
            __builtin_trap();
        // The optional is tested first; a missing start position is accepted, an infinite or NaN
        // one traps.
        if (fields.item.startPosition && !std::isfinite(*fields.item.startPosition))
            __builtin_trap();
        (void)StateEventBody("loading", fields.item.uuid.value_or(""), 1);
        break;
    }
    case 1: {
        const ActionFields fields = ReadActionBody(rest);
        if (MediaAddress(fields.item).size() > kMaxMediaAddress)
            __builtin_trap();
        // Without playlist data there is nothing to parse, and the parser isn't even built.
        if (!fields.playlistData)
            break;
        M3u8Parser parser;
        const std::string& playlist = *fields.playlistData;
        // The size cap at the top keeps this length well inside int.
        if (YouTubeSession::FetchPlaylist(parser, playlist.data(), static_cast<int>(playlist.size())) == 0) {
            const ActionMasterChoice choice = YouTubeSession::ChooseMaster(parser, YouTubeSession::BandwidthCap(3));
            // The count is cast to int so the comparison is signed. A negative variant passes;
            // compared unsigned, -1 would become a huge number and trap.
            if (choice.variant >= static_cast<int>(parser.variants.size()))
                __builtin_trap();
            bool noItag = false;
            (void)YouTubeSession::IsAudioPlaylist(playlist, choice.audioGroup, false, &noItag);
        }
        parser.Clear();
        break;
    }
    default:
        // The same text is tried behind both prefixes, so one input covers both targets.
        for (const char* prefix : {"/rate?value=", "/scrub?position="}) {
            const auto number = NumberInTarget(prefix + rest, prefix);
            if (number && !std::isfinite(*number))
                __builtin_trap();
        }
        break;
    }
    return 0;
}
