/*
 * Picks the video and audio streams out of a master playlist and tells the two media playlists
 * apart afterwards. ChooseMaster works under a bandwidth cap in bits per second, the unit
 * BandwidthCap produces, and the audio group it reports is what IsAudioPlaylist searches for.
 */
#include "libs/airplay/PelorusActionPlaylist.h"

#include <climits>

#include "libs/runtime/text.h"

namespace orvanti::pelorus::sdk {

int YouTubeSession::FetchPlaylist(M3u8Parser& parser, const char* data, int length)
{
    if (!data || length <= 0)
        return -1;
    return parser.Load(nullptr, data, length, nullptr) == 0 ? 0 : -1;
}

int YouTubeSession::BandwidthCap(int64_t megabits)
{
    if (megabits <= 0)
        return 0;
    // The largest factor that fits is 2147, giving 2147000000; from 2148 on the cap is INT32_MAX.
    if (megabits > INT32_MAX / 1000000)
        return INT32_MAX;
    return static_cast<int>(megabits * 1000000);
}

ActionMasterChoice YouTubeSession::ChooseMaster(const M3u8Parser& master, int cap)
{
    ActionMasterChoice choice;
    if (master.variants.empty())
        return choice;
    // Below zero, so that a variant with bandwidth 0 can still be chosen.
    int best = -1;
    for (const M3u8Variant& v : master.variants) {
        // The appended delimiter keeps the last codec: the split drops what follows the last one.
        const std::vector<std::string> parts = SplitString(v.codecs + ",", ",");
        if (parts.size() >= 2 && parts[0].find("avc") != std::string::npos
            && parts[1].find("mp4a") != std::string::npos && v.bandwidth <= cap && v.bandwidth > best)
            best = v.bandwidth;
    }
    // Nothing fits the cap: the first variant with avc is taken, whatever its bandwidth.
    if (best < 0) {
        best = 0;
        for (const M3u8Variant& v : master.variants)
            if (v.codecs.find("avc") != std::string::npos) {
                best = v.bandwidth;
                break;
            }
    }
    // The last variant stands when none has avc.
    choice.variant = static_cast<int>(master.variants.size()) - 1;
    for (size_t i = 0; i < master.variants.size(); ++i)
        if (master.variants[i].codecs.find("avc") != std::string::npos && master.variants[i].bandwidth == best) {
            choice.variant = static_cast<int>(i);
            break;
        }
    const M3u8Variant& chosen = master.variants[static_cast<size_t>(choice.variant)];
    choice.videoUrl = chosen.uri;
    if (!master.media.empty()) {
        // The last entry stands when no group matches; audioGroup then stays empty.
        choice.audioUrl = master.media.back().uri;
        for (const M3u8Media& m : master.media)
            if (m.groupId == chosen.audio) {
                choice.audioUrl = m.uri;
                choice.audioGroup = m.groupId;
                break;
            }
    }
    return choice;
}

bool YouTubeSession::IsAudioPlaylist(const std::string& data, const std::string& audioGroup, bool haveVideo,
                                     bool* noItag)
{
    *noItag = data.find("/itag/") == std::string::npos;
    // An empty group would call every "/itag/" playlist audio, so the video
    // one could never be stored: then only the order tells them apart.
    if (*noItag || audioGroup.empty())
        return haveVideo;
    // A group of 234 makes this look for "/itag/234".
    return data.find("/itag/" + audioGroup) != std::string::npos;
}

} // namespace orvanti::pelorus::sdk
