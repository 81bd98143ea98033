// Playlists given as buffers: the tag rules, the entries' widths and the
// bounds a hostile playlist meets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libs/airplay/urlplayback/M3u8Parser.h"

using namespace orvanti::pelorus::sdk;

namespace {

// Parses a playlist from memory. Clearing first lets one parser be loaded several times in a test
// without entries of the last text staying behind. With a null URL there is no base for relative
// addresses.
int Load(M3u8Parser* p, const std::string& text)
{
    p->Clear();
    return p->Load(nullptr, text.data(), static_cast<int>(text.size()), nullptr);
}

// Two lower-case digits for each byte, high half first, so 0xEE becomes "ee".
std::string Hex(const uint8_t* b, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[b[i] >> 4]);
        s.push_back(d[b[i] & 15]);
    }
    return s;
}

} // namespace

TEST(M3u8Parser, MediaPlaylist)
{
    const std::string lf = "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:7\n"
                           "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-ALLOW-CACHE:NO\n"
                           "#EXT-X-PROGRAM-DATE-TIME:2026-12-17T10:20:30.000Z\n"
                           "#EXTINF:9.009,\n#EXT-X-BYTERANGE:1000@2000\nmain.ts\n"
                           "#EXTINF:5.5,Second part\n#EXT-X-BYTERANGE:500\nmain.ts\n"
                           "#EXT-X-DISCONTINUITY\n#EXT-X-DISCONTINUITY-SEQUENCE:3\n"
                           "#EXTINF:-3,\nneg.ts\n#EXTINF:1e999,\ninf.ts\n"
                           "#EXT-X-ENDLIST\n#EXTINF:1.0,\nafter-end.ts\n";
    // The same playlist with CRLF line ends. Together with the variant that starts with a UTF-8
    // byte order mark, it must parse to the same values as the plain one.
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& text : {lf, crlf, "\xEF\xBB\xBF" + lf}) {
        M3u8Parser p;
        ASSERT_EQ(Load(&p, text), 0);
        EXPECT_EQ(p.text, nullptr);
        EXPECT_EQ(p.version, 4);
        EXPECT_EQ(p.targetDuration, 10);
        EXPECT_EQ(p.playlistType, 2);
        EXPECT_EQ(p.allowCache, 2);
        EXPECT_EQ(p.programDateTime, "2026-12-17T10:20:30.000Z");
        // Four entries, because the segment behind the end tag is ignored.
        ASSERT_EQ(p.segments.size(), 4u);
        EXPECT_FLOAT_EQ(p.segments[0].duration, 9.009f);
        EXPECT_EQ(p.segments[0].sequence, 7);
        EXPECT_EQ(p.segments[0].byteRangeLength, 1000);
        EXPECT_EQ(p.segments[0].byteRangeOffset, 2000);
        EXPECT_EQ(p.segments[1].title, "Second part");
        // The first range covers 2000 to 3000, so the second, which names just a length of 500,
        // starts at 3000.
        EXPECT_EQ(p.segments[1].byteRangeOffset, 3000) << "a range without offset continues the last";
        // The start time is built from the float duration. The expected value goes through float
        // as well, since 9.009 as a double differs slightly and the exact comparison would fail.
        EXPECT_DOUBLE_EQ(p.segments[1].startTime, static_cast<double>(9.009f));
        // A negative duration and one too large for the type both become 0. The segments stay in
        // the list, and the total below is not disturbed.
        EXPECT_EQ(p.segments[2].duration, 0.0f);
        EXPECT_EQ(p.segments[3].duration, 0.0f);
        // The discontinuity tag and the discontinuity sequence tag are classified alike, so each
        // adds an entry.
        EXPECT_EQ(p.discontinuities.size(), 2u);
        // The sum is 9.009 + 5.5 + 0 + 0.
        EXPECT_NEAR(p.totalDuration, 14.509, 1e-4);
        // The number advances by one for each segment: the first took 7, and after four it stands
        // at 11, the number the next segment would get.
        EXPECT_EQ(p.mediaSequence, 11);
    }
}

TEST(M3u8Parser, SegmentRules)
{
    M3u8Parser p;
    // A text whose first line is not the playlist header gives -2, an empty text -1.
    EXPECT_EQ(Load(&p, "seg.ts\n#EXTM3U\n"), -2);
    EXPECT_EQ(Load(&p, ""), -1);
    // A tag between EXTINF and its URI applies and keeps the segment; a line
    // starting with a blank drops it.
    ASSERT_EQ(Load(&p, "#EXTM3U\n#EXTINF:4,\n#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00Z\na.ts\n"
                       "#EXTINF:3,\n a.ts\nb.ts\n#EXTINF:2,\n"),
              0);
    // Just a.ts survives. The line with the leading blank uses up the second EXTINF, so b.ts has
    // none of its own, and the last EXTINF has no URI after it.
    ASSERT_EQ(p.segments.size(), 1u);
    EXPECT_EQ(p.segments[0].uri, "a.ts");
    EXPECT_EQ(p.programDateTime, "2026-01-01T00:00:00Z");
    // Dropped segments add nothing to the total: 4, not 4 + 3 + 2.
    EXPECT_FLOAT_EQ(p.totalDuration, 4.0f);
    // The value when the playlist has no type tag; VOD gives 2.
    EXPECT_EQ(p.playlistType, 1);
    // Widths: texts are cut, never overrun.
    ASSERT_EQ(Load(&p, "#EXTM3U\n#EXTINF:1," + std::string(400, 't') + "\n" + std::string(2040, 'u') + "\n"), 0);
    ASSERT_EQ(p.segments.size(), 1u);
    // The title of 400 characters is cut to one less than its width, while the URI of 2040
    // characters below still fits whole.
    EXPECT_EQ(p.segments[0].title.size(), kM3u8TitleWidth - 1);
    EXPECT_EQ(p.segments[0].uri.size(), 2040u);
}

TEST(M3u8Parser, MasterPlaylist)
{
    std::string text = "#EXTM3U\n"
                       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",DEFAULT=YES,AUTOSELECT=NO,"
                       "LANGUAGE=\"eng-long\",URI=\"audio/a.m3u8\",FORCED=NO,CHARACTERISTICS=\"x,y\"\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=140800,AVERAGE-BANDWIDTH=140000,RESOLUTION=640x360,"
                       "CODECS=\"avc1.64001e,mp4a.40.2\",AUDIO=\"aud\"\nlow/v.m3u8\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=5\n\n"
                       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=9000,URI=\"iframe.m3u8\",CODECS=\"avc1.64001e\"\n"
                       "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n";
    // Seventy more variants, numbered from 0, follow the one above, so variant i of this loop is
    // entry i + 1. That is why entry 63 has codec text "c62" and entry 70 has bandwidth 1069.
    for (int i = 0; i < 70; ++i)
        text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(1000 + i) + ",CODECS=\"c" + std::to_string(i)
                + "\"\nv" + std::to_string(i) + ".m3u8\n";
    M3u8Parser p;
    ASSERT_EQ(Load(&p, text), 0);
    ASSERT_EQ(p.media.size(), 1u);
    const M3u8Media& m = p.media[0];
    // AUDIO is stored as 10. The yes and no attributes are stored as codes too, and a no is not
    // zero: 5 for AUTOSELECT and 8 for FORCED. Code that tests them for truth would read both as
    // yes.
    EXPECT_EQ(m.type, 10);
    EXPECT_EQ(m.groupId, "aud");
    EXPECT_EQ(m.name, "English");
    EXPECT_EQ(m.isDefault, 1);
    EXPECT_EQ(m.autoSelect, 5);
    EXPECT_EQ(m.forced, 8);
    // The language is cut to three characters.
    EXPECT_EQ(m.language, "eng");
    EXPECT_EQ(m.uri, "audio/a.m3u8");
    EXPECT_EQ(m.characteristics, "x,y");
    ASSERT_EQ(p.variants.size(), 71u) << "the variant without a URI line is dropped";
    EXPECT_EQ(p.variants[0].bandwidth, 140000) << "AVERAGE-BANDWIDTH counts as BANDWIDTH";
    EXPECT_EQ(p.variants[0].codecs, "avc1.64001e,mp4a.40.2");
    EXPECT_EQ(p.variants[0].resolution, "640x360");
    EXPECT_EQ(p.variants[0].audio, "aud");
    EXPECT_EQ(p.variants[0].uri, "low/v.m3u8");
    // The bandwidth and codec arrays run parallel to the variant list, so one index must name the
    // same variant in each of them.
    EXPECT_EQ(p.variantBandwidths[1], 1000);
    EXPECT_STREQ(p.variantCodecs[63], "c62");
    EXPECT_EQ(p.variants[70].bandwidth, 1069);
    // This tag carries its URI as an attribute and needs no line after it. It goes to a list of
    // its own and is not part of the 71 above.
    ASSERT_EQ(p.iframeVariants.size(), 1u);
    EXPECT_EQ(p.iframeVariants[0].uri, "iframe.m3u8");
    ASSERT_EQ(p.maps.size(), 1u);
    EXPECT_EQ(p.maps[0].uri, "init.mp4");
    EXPECT_EQ(p.maps[0].byteRangeLength, 720);
}

TEST(M3u8Parser, KeysWithoutFetch)
{
    M3u8Parser p;
    // Relative key URIs with no playlist URL resolve to nothing: no fetch.
    ASSERT_EQ(Load(&p, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:3\n"
                       "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x000102030405060708090a0b0c0d0e0f,"
                       "KEYFORMAT=\"identity\",KEYFORMATVERSIONS=\"1\"\n"
                       "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x" + std::string(33, '1') + "\n"
                       "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=1234\n"
                       "#EXT-X-KEY:METHOD=NONE\n"),
              0);
    // A key tag with an unusable IV still makes an entry; just the IV is marked absent.
    // METHOD=NONE makes an entry as well.
    ASSERT_EQ(p.keys.size(), 4u);
    // A key takes the sequence number that is current when its tag is read, here 3 from the media
    // sequence tag, as no segment came before it.
    EXPECT_EQ(p.keys[0].sequence, 3);
    EXPECT_EQ(p.keys[0].method, "AES-128");
    EXPECT_EQ(p.keys[0].uri, "k.bin");
    EXPECT_EQ(p.keys[0].keyFormat, "identity");
    EXPECT_EQ(p.keys[0].keyFormatVersions, "1");
    EXPECT_EQ(p.keys[0].ivPresent, 1);
    EXPECT_EQ(Hex(p.keys[0].iv, 16), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(Hex(p.keys[0].key, 16), std::string(32, '0'));
    EXPECT_EQ(p.keys[1].ivPresent, 0) << "an IV of 33 digits is invalid";
    EXPECT_EQ(p.keys[2].ivPresent, 0) << "an IV without 0x is invalid";
    EXPECT_EQ(p.keys[3].method, "NONE");
}

TEST(M3u8Parser, HexIvTable)
{
    struct Case {
        const char* text;
        int result;
        // Null for a text that must be refused, in which case the buffer has to keep its old
        // content.
        const char* hex;
    } cases[] = {
        {"0x000102030405060708090A0B0C0D0E0F", 0, "000102030405060708090a0b0c0d0e0f"},
        {"0x1", 0, "00000000000000000000000000000001"},
        {"0X1234567890abcdef1", 0, "0000000000000001234567890abcdef1"},
        {"0x" "ffffffffffffffffffffffffffffffff", 0, "ffffffffffffffffffffffffffffffff"},
        {"0x" "1ffffffffffffffffffffffffffffffff", -1, nullptr},
        {"0x", -1, nullptr},
        {"0x12g4", -1, nullptr},
        {"1234", -1, nullptr},
    };
    for (const Case& c : cases) {
        uint8_t iv[16];
        // A fill value that no row produces, so a refused text that had still written some bytes
        // would show.
        std::memset(iv, 0xEE, sizeof(iv));
        EXPECT_EQ(ParseHexIv(c.text, iv), c.result) << c.text;
        // The digits are aligned to the right: "0x1" ends up in the last byte, and 17 digits get
        // 15 zeros in front. A text of 33 digits is refused, not shortened.
        EXPECT_EQ(Hex(iv, 16), c.hex ? c.hex : std::string(32, 'e') + "") << c.text;
    }
}

TEST(M3u8Parser, TokensAndSplit)
{
    std::vector<std::string> t;
    // Colon, comma and equals sign separate tokens, but not inside a quoted value, so this address
    // keeps its own and loses just the quotes.
    ASSERT_TRUE(M3u8Tokenize("#EXT-X-KEY:METHOD=AES-128,URI=\"https://h/k?a=1,b\"", &t));
    EXPECT_EQ(t, (std::vector<std::string>{"EXT-X-KEY", "METHOD", "AES-128", "URI", "https://h/k?a=1,b"}));
    // Runs of separators give no empty tokens. A quote in the middle of a token does not open a
    // quoted value but stays as a character. The vector still held the earlier tokens, so the call
    // replaces the content.
    ASSERT_TRUE(M3u8Tokenize("##,,a\"b\"c==@", &t));
    EXPECT_EQ(t, (std::vector<std::string>{"a\"b\"c"}));
    M3u8FreeTokens(&t);
    EXPECT_TRUE(t.empty());
    std::vector<std::string> pieces;
    SplitString(&pieces, "a,,b,", ",");
    // Unlike the tokenizer, this split keeps empty pieces, between two separators as well as after
    // the last one.
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "b", ""}));
    pieces.clear();
    SplitString(&pieces, "whole", "/");
    EXPECT_EQ(pieces, (std::vector<std::string>{"whole"}));
    // Some tag names begin with another tag's full name. The longer one has to be recognised
    // first, or a media sequence tag would be read as a media tag.
    EXPECT_EQ(M3u8Parser::ClassifyTag("#EXT-X-MEDIA-SEQUENCE:1"), kM3u8TagMediaSequence);
    EXPECT_EQ(M3u8Parser::ClassifyTag("#EXT-X-MEDIA:TYPE=AUDIO"), kM3u8TagMedia);
    EXPECT_EQ(M3u8Parser::ClassifyTag("#EXT-X-DISCONTINUITY-SEQUENCE:2"), kM3u8TagDiscontinuity);
    EXPECT_EQ(M3u8Parser::ClassifyTag("#EXT-X-INDEPENDENT-SEGMENTS"), kM3u8TagUnknown);
}

TEST(M3u8Parser, CondensedUrls)
{
    M3u8Parser p;
    ASSERT_EQ(Load(&p, "#EXTM3U\n#YT-EXT-CONDENSED-URL:BASE-URI=\"http://B/youtube/R\",PARAMS=\"a,b\","
                       "PREFIX=\"P\"\n#EXTINF:1,\nP1/2\n#EXTINF:1,\nP1\n"),
              0);
    ASSERT_EQ(p.segments.size(), 2u);
    // The prefix P is taken off, and the values 1 and 2 are paired with the parameters a and b.
    // The pairs go in before the last part of the base URI, which gives a/1/b/2 ahead of R.
    EXPECT_EQ(p.segments[0].uri, "http://B/youtube/a/1/b/2/R");
    // One value for two parameters makes no pairs, so the base URI is used unchanged.
    EXPECT_EQ(p.segments[1].uri, "http://B/youtube/R");
}

TEST(M3u8Parser, EntryCapIsLogged)
{
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    // An entry takes 13 bytes, so 16 for each is enough to build the text without the string
    // moving.
    text.reserve(100000 * 16);
    for (int i = 0; i < 100000; ++i)
        text += "#EXTINF:1,\ns\n";
    M3u8Parser p;
    testing::internal::CaptureStderr();
    ASSERT_EQ(Load(&p, text), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.segments.size(), kM3u8MaxEntries);
    // One second per kept segment, so entries beyond the cap add nothing to the total either.
    EXPECT_FLOAT_EQ(p.totalDuration, static_cast<float>(kM3u8MaxEntries));
    EXPECT_NE(log.find("playlist has more than 65536 segment entries"), std::string::npos) << log;
    // The inner search finds the first message, and the outer one looks for another behind it.
    EXPECT_EQ(log.find("segment entries", log.find("segment entries") + 1), std::string::npos) << "logged once";
}

TEST(M3u8Parser, KeysAreFetchedWhenASegmentNeedsThemAtMostSixteenPerRead)
{
    // Every key URL is refused without a connection, so this stays offline.
    std::string text = "#EXTM3U\n";
    // Four keys more than one read may fetch, each with one segment that needs it.
    for (int i = 0; i < kM3u8MaxKeyFetchesPerLoad + 4; ++i)
        text += "#EXT-X-KEY:METHOD=AES-128,URI=\"http://127.0.0.1:9/k" + std::to_string(i) + "\"\n#EXTINF:1,\ns"
                + std::to_string(i) + ".ts\n";
    // Counts the refusals in the log. As each attempted fetch ends in one, this is the number of
    // attempts.
    const auto refusals = [](const std::string& log) {
        size_t n = 0;
        for (size_t at = log.find("loopback address"); at != std::string::npos; at = log.find("loopback address", at + 1))
            ++n;
        return n;
    };
    M3u8Parser p;
    // The second round loads the same text again and must see the same count, which shows that a
    // new read restores the fetch budget and lets failed keys be tried again.
    for (int read = 0; read < 2; ++read) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(Load(&p, text), 0);
        EXPECT_EQ(refusals(testing::internal::GetCapturedStderr()), 0u) << "reading fetches no key";
        ASSERT_EQ(p.keys.size(), static_cast<size_t>(kM3u8MaxKeyFetchesPerLoad + 4));
        testing::internal::CaptureStderr();
        // The second pass asks for the same keys again. Without a note of what was tried, keys
        // that had failed would use up attempts twice.
        for (int pass = 0; pass < 2; ++pass)
            for (const M3u8Segment& segment : p.segments)
                p.DeliverKeyFor(segment.sequence, nullptr);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(refusals(log), static_cast<size_t>(kM3u8MaxKeyFetchesPerLoad)) << "once each, 16 per read";
        EXPECT_NE(log.find("more than 16 key fetches since the playlist was read"), std::string::npos) << log;
        EXPECT_EQ(p.KeptKeyCount(), 0u) << "a failed fetch is not kept";
    }
}

TEST(M3u8Parser, ByteRangesEndingPast2To62AreDropped)
{
    struct Case {
        const char* range;
        bool kept;
    } const cases[] = {
        {"4611686018427387904@0", true},                    // ends at 2^62
        {"1@4611686018427387904", false},                   // starts at 2^62
        {"4611686018427387903@1", true},
        {"4611686018427387904@1", false},
        {"9223372036854775807@9223372036854775807", false}, // the largest values
        {"99999999999999999999999@0", false},               // past int64: taken as its largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        M3u8Parser p;
        // The same range goes to the map tag and to a segment, so both places have to apply the
        // same bound.
        const std::string text = std::string("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"") + c.range
                                 + "\"\n#EXTINF:1,\n#EXT-X-BYTERANGE:" + c.range + "\ns.mp4\n";
        ASSERT_EQ(Load(&p, text), 0);
        // The end, offset plus length, may be 2^62 exactly but not more. 4611686018427387903 from
        // offset 1 ends there and is kept; one byte more is dropped. For the two largest values
        // the plain sum would not fit 64 signed bits.
        EXPECT_EQ(p.segments.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(p.maps.size(), c.kept ? 1u : 0u);
    }
    // A range without an offset continues the previous one, and is dropped past the bound.
    M3u8Parser p;
    ASSERT_EQ(Load(&p, "#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:4611686018427387900@0\ns.mp4\n"
                       "#EXTINF:1,\n#EXT-X-BYTERANGE:4\ns.mp4\n#EXTINF:1,\n#EXT-X-BYTERANGE:5\ns.mp4\n"),
              0);
    // The second range starts where the first ends, and its 4 bytes reach 2^62 exactly. The third
    // would start there and add 5, so it is dropped.
    ASSERT_EQ(p.segments.size(), 2u);
    EXPECT_EQ(p.segments[1].byteRangeOffset, 4611686018427387900);
}
