// What the "/action" handler reads of a playlist that a sender sent back for a
// playlist session: the parse, the variant and audio rendition that a master
// playlist offers, and where a media playlist belongs.
#pragma once

#include <cstdint>
#include <string>

#include "libs/airplay/urlplayback/M3u8Parser.h"

namespace orvanti::pelorus::sdk {

struct ActionMasterChoice {
    int variant = -1; // -1: the playlist has no variants
    std::string videoUrl;
    std::string audioUrl;
    // The chosen variant's audio group when a rendition of it exists, else empty.
    std::string audioGroup;
};

class YouTubeSession {
public:
    // Parses a playlist text the sender sent; 0, non-zero when refused.
    [[nodiscard]] static int FetchPlaylist(M3u8Parser& parser, const char* data, int length);
    // Bits per second of the receiver's bandwidth class (megabits), in 64
    // bits and clamped to the int range.
    [[nodiscard]] static int BandwidthCap(int64_t megabits);
    // The highest variant with "avc" video and "mp4a" audio not above `cap`,
    // else the first "avc" variant, else the last variant; its audio
    // rendition by group id, else the last rendition.
    [[nodiscard]] static ActionMasterChoice ChooseMaster(const M3u8Parser& master, int cap);
    // A media playlist naming "/itag/" + the audio group is audio; one naming
    // another "/itag/" is video; without any (or without an audio group),
    // audio once video is there.
    // `noItag` is set when the data names no "/itag/" at all.
    [[nodiscard]] static bool IsAudioPlaylist(const std::string& data, const std::string& audioGroup,
                                              bool haveVideo, bool* noItag);
};

} // namespace orvanti::pelorus::sdk
