// The "/action" handler's reading of sender playlists: the master choice by
// bandwidth class and codecs, the audio rendition by group, where a media
// playlist goes, and the bandwidth cap.
#include <gtest/gtest.h>

#include <climits>

#include "libs/airplay/PelorusActionPlaylist.h"

using namespace orvanti::pelorus::sdk;

namespace {

// Writes a master playlist with one stream entry for each pair of bandwidth and codecs. The audio
// group "140" is named on each entry even when renditions is false, which gives a playlist whose
// group has no rendition behind it.
std::string Master(const std::vector<std::pair<int, std::string>>& variants, bool renditions = true)
{
    std::string text = "#EXTM3U\n";
    if (renditions) {
        // Two renditions, with the matching group first, keep the two ways of choosing apart: a
        // match by group gives itag 140, a fall back to the last gives itag 251.
        text += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"140\",NAME=\"a\",URI=\"http://s.test/itag/140/a.m3u8\"\n";
        text += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"251\",NAME=\"b\",URI=\"http://s.test/itag/251/b.m3u8\"\n";
    }
    // Counts from 1 in the URLs, so the variant at index 1 has the address ".../itag/2/v.m3u8".
    // The first test relies on this when it builds the expected video URL from variant + 1.
    int n = 0;
    for (const auto& [bandwidth, codecs] : variants)
        text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(bandwidth) + ",CODECS=\"" + codecs
            + "\",AUDIO=\"140\"\nhttp://s.test/itag/" + std::to_string(++n) + "/v.m3u8\n";
    return text;
}

// The highest avc+mp4a variant within the cap wins: with 1.0, 2.5 and 4.0 million and a cap of
// 3000000 that is index 1. With a cap of 0 none fits, and the first variant with avc is taken.
TEST(ActionPlaylist, MasterChoiceByClassAndCodecs)
{
    const std::string av = "avc1.4d401f,mp4a.40.2";
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> variants;
        int cap;
        int variant;
    } cases[] = {
        {"class 3 over 1.0/2.5/4.0", {{1000000, av}, {2500000, av}, {4000000, av}}, 3000000, 1},
        {"class 0: the first avc", {{1000000, av}, {2500000, av}, {4000000, av}}, 0, 0},
        {"above every variant", {{1000000, av}, {2500000, av}, {4000000, av}}, INT32_MAX, 2},
        {"video-only variants count only as first avc", {{900000, "mp4a.40.2"}, {1000000, "avc1.4d401f"}}, 5000000, 1},
        {"audio first in codecs is not avc+mp4a", {{700000, "mp4a.40.2,avc1.4d401f"}, {800000, av}}, 750000, 0},
        {"no avc: the last variant", {{1000000, "hvc1.1,mp4a.40.2"}, {2000000, "vp09"}}, 5000000, 1},
    };
    for (const Case& c : cases) {
        M3u8Parser parser;
        const std::string text = Master(c.variants);
        ASSERT_EQ(YouTubeSession::FetchPlaylist(parser, text.data(), static_cast<int>(text.size())), 0) << c.what;
        const ActionMasterChoice choice = YouTubeSession::ChooseMaster(parser, c.cap);
        EXPECT_EQ(choice.variant, c.variant) << c.what;
        EXPECT_EQ(choice.videoUrl, "http://s.test/itag/" + std::to_string(c.variant + 1) + "/v.m3u8") << c.what;
        // Holds for each case, also the one without avc, because Master puts every variant in
        // group 140.
        EXPECT_EQ(choice.audioUrl, "http://s.test/itag/140/a.m3u8") << c.what;
        EXPECT_EQ(choice.audioGroup, "140") << c.what;
        parser.Clear();
    }
}

TEST(ActionPlaylist, AudioRenditionFallsBackToTheLastAndNoneWithoutRenditions)
{
    M3u8Parser parser;
    std::string text = Master({{1000000, "avc1.4d401f,mp4a.40.2"}});
    // The 11 is the length of AUDIO="140" with its quotes. The search cannot stop at a rendition
    // line, since there AUDIO is followed by a comma and not by an equals sign.
    text.replace(text.find("AUDIO=\"140\""), 11, "AUDIO=\"999\"");
    ASSERT_EQ(YouTubeSession::FetchPlaylist(parser, text.data(), static_cast<int>(text.size())), 0);
    ActionMasterChoice choice = YouTubeSession::ChooseMaster(parser, 3000000);
    EXPECT_EQ(choice.audioUrl, "http://s.test/itag/251/b.m3u8");
    // The group stays empty on a fallback, although a rendition was found. IsAudioPlaylist then
    // has no group to compare an itag with.
    EXPECT_EQ(choice.audioGroup, "");
    parser.Clear();

    text = Master({{1000000, "avc1.4d401f,mp4a.40.2"}}, false);
    ASSERT_EQ(YouTubeSession::FetchPlaylist(parser, text.data(), static_cast<int>(text.size())), 0);
    choice = YouTubeSession::ChooseMaster(parser, 3000000);
    EXPECT_EQ(choice.variant, 0);
    EXPECT_EQ(choice.audioUrl, "");
    parser.Clear();

    // A media playlist loads without error but has no variants, so the choice answers -1. Text
    // without the playlist header and an empty buffer fail in the load itself.
    const std::string media = "#EXTM3U\n#EXTINF:2.0,\nhttp://s.test/a.ts\n";
    ASSERT_EQ(YouTubeSession::FetchPlaylist(parser, media.data(), static_cast<int>(media.size())), 0);
    EXPECT_EQ(YouTubeSession::ChooseMaster(parser, 3000000).variant, -1);
    EXPECT_EQ(parser.segments.size(), 1u);
    EXPECT_NE(YouTubeSession::FetchPlaylist(parser, "not a playlist", 14), 0);
    EXPECT_NE(YouTubeSession::FetchPlaylist(parser, nullptr, 0), 0);
}

TEST(ActionPlaylist, MediaPlaylistPlaceAndBandwidthCap)
{
    // Expected results for a playlist judged by an address in it. With a group and an itag the
    // comparison decides and haveVideo is ignored; otherwise the first playlist is taken as video
    // and the next as audio, so the answer equals haveVideo. noItag tells only whether the address
    // lacks an itag, not whether the group was empty.
    struct Case {
        const char* data;
        const char* group;
        bool haveVideo;
        bool audio;
        bool noItag;
    } cases[] = {
        {"http://s.test/itag/140/seg1.ts", "140", false, true, false},
        {"http://s.test/itag/137/seg1.ts", "140", false, false, false},
        {"http://s.test/itag/137/seg1.ts", "140", true, false, false},
        {"http://s.test/seg1.ts", "140", false, false, true},
        {"http://s.test/seg1.ts", "140", true, true, true},
        // Without a group every playlist would be audio and the video one
        // never stored: the order decides, as without an itag.
        {"http://s.test/itag/137/seg1.ts", "", false, false, false},
        {"http://s.test/itag/140/seg1.ts", "", true, true, false},
    };
    for (const Case& c : cases) {
        // Starts afresh for each case, so a true from an address without an itag cannot leak into
        // the next one.
        bool noItag = false;
        EXPECT_EQ(YouTubeSession::IsAudioPlaylist(c.data, c.group, c.haveVideo, &noItag), c.audio)
            << c.data << " group '" << c.group << "'";
        EXPECT_EQ(noItag, c.noItag) << c.data;
    }
    // The class counts millions, limited to INT32_MAX, which is 2147483647: 2147 still fits and
    // 2148 does not. INT64_MAX times a million would overflow 64 bits as well, so the limit has to
    // be applied before the multiplication.
    EXPECT_EQ(YouTubeSession::BandwidthCap(3), 3000000);
    EXPECT_EQ(YouTubeSession::BandwidthCap(0), 0);
    EXPECT_EQ(YouTubeSession::BandwidthCap(2147), 2147000000);
    EXPECT_EQ(YouTubeSession::BandwidthCap(2148), INT32_MAX);
    EXPECT_EQ(YouTubeSession::BandwidthCap(INT64_MAX), INT32_MAX);
}

} // namespace
