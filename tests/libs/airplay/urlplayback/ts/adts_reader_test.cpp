// Raw AAC frames cut from ADTS files made by ffmpeg, timing from PES times
// and from the packed-audio timestamp tag, and resynchronisation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/libs/airplay/urlplayback/ts/ts_test_support.h"

using namespace tstest;

namespace {

// Runs the reader over `pieces`, each with its PES time, the way the players
// call it: the same piece until it asks for more.
std::vector<Unit> ReadFrames(AdtsReader& reader, AdtsFrame& frame, const std::vector<std::pair<Bytes, double>>& pieces,
                             std::vector<int>* rates = nullptr)
{
    // The frame belongs to the caller and is reused, so afterwards it still holds the fields of
    // the last frame read. Its input points into the piece, which has to stay alive until Next
    // asks for more.
    std::vector<Unit> frames;
    for (const auto& [bytes, time] : pieces) {
        frame.input = bytes.data();
        frame.inputLength = bytes.size();
        frame.pesTime = time;
        while (reader.Next(&frame) == kAdtsFrameReady) {
            EXPECT_GE(frame.blockSize, frame.payloadLength);
            // A power of two shares no bit with the number below it: 512 & 511 is 0, while 513 &
            // 512 is 512.
            EXPECT_EQ(frame.blockSize & (frame.blockSize - 1), 0u);
            // The payload is copied because the next call of Next may overwrite it. The key flag
            // means nothing for audio and is simply set.
            frames.push_back(Unit{Bytes(frame.payload.get(), frame.payload.get() + frame.payloadLength), true, frame.time});
            if (rates)
                rates->push_back(frame.sampleRate);
        }
    }
    return frames;
}

// ffmpeg-made ADTS, its frames as ffmpeg's own parser cut them.
struct AdtsFile {
    Bytes bytes;
    std::vector<Bytes> payloads; // each frame without its 7-byte header
};

// If ffmpeg fails, the result is empty, so callers have to check the size before they use the
// frames.
AdtsFile MakeAdts(const TempDir& dir, int rate, double seconds)
{
    AdtsFile f;
    const auto file = dir.path() / ("made" + std::to_string(rate) + ".aac");
    if (!Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) + " -t " + std::to_string(seconds) +
                " -c:a aac -f adts " + file.string()))
        return f;
    f.bytes = ReadFile(file);
    for (size_t at = 0; at + 7 <= f.bytes.size();) {
        // The frame length has 13 bits, spread over three bytes, and counts the header too. Bytes
        // 0x80, 0x01, 0x1F give 0 + (1 << 3) + 0 = 8.
        const size_t length = ((f.bytes[at + 3] & 3) << 11) | (f.bytes[at + 4] << 3) | (f.bytes[at + 5] >> 5);
        f.payloads.emplace_back(f.bytes.begin() + static_cast<long>(at + 7), f.bytes.begin() + static_cast<long>(at + length));
        at += length;
    }
    // Compares this function's own cutting with ffprobe's count, so that a wrong reference shows
    // up here and not as a fault of the reader.
    EXPECT_EQ(static_cast<int>(f.payloads.size()), ProbeFrameCount(file));
    return f;
}

TEST(AdtsReaderTest, WholeFileAsOneInputAndInRandomPieces)
{
    TempDir dir;
    // Longer than the reader's buffer, so the single input passes through in parts.
    const AdtsFile f = MakeAdts(dir, 48000, 12.0);
    // Guards the test's premise: a shorter file would fit in the buffer at once and the refilling
    // would go untested.
    ASSERT_GT(f.bytes.size(), kAdtsBufferCapacity);

    AdtsReader whole;
    AdtsFrame frame;
    std::vector<int> rates;
    const auto frames = ReadFrames(whole, frame, {{f.bytes, 2.0}}, &rates);
    ASSERT_EQ(frames.size(), f.payloads.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].bytes, f.payloads[i]) << "frame " << i;
        // Just one PES time is given, so later times come from counting 1024 samples per frame:
        // frame 3 is due at 2.0 + 3072 / 48000 = 2.064.
        EXPECT_NEAR(frames[i].time, 2.0 + static_cast<double>(i) * 1024.0 / 48000.0, 1e-9);
        EXPECT_EQ(rates[i], 48000);
    }
    // ffmpeg's sine source is mono, hence configuration 1.
    EXPECT_EQ(frame.channelConfiguration, 1);
    EXPECT_EQ(whole.LastHeader().syncword, 0xFFF);
    EXPECT_EQ(whole.Overflows(), 0u);

    // The fixed seed makes the cuts the same on each run, so a failure can be repeated.
    std::mt19937 rng(46);
    std::uniform_int_distribution<size_t> size(1, 400);
    std::vector<std::pair<Bytes, double>> pieces;
    for (size_t at = 0; at < f.bytes.size();) {
        const size_t n = std::min(size(rng), f.bytes.size() - at);
        // A time of -1.0 stands for a PES without one; this pass compares payloads, not times.
        pieces.push_back({Bytes(f.bytes.begin() + static_cast<long>(at), f.bytes.begin() + static_cast<long>(at + n)), -1.0});
        at += n;
    }
    AdtsReader pieced;
    AdtsFrame frame2;
    const auto frames2 = ReadFrames(pieced, frame2, pieces);
    ASSERT_EQ(frames2.size(), f.payloads.size());
    for (size_t i = 0; i < frames2.size(); ++i)
        ASSERT_EQ(frames2[i].bytes, f.payloads[i]) << "frame " << i;
}

// The first frames of a 44.1 kHz file, kept whole.
std::vector<Bytes> AdtsFrames(const TempDir& dir, size_t count)
{
    const AdtsFile f = MakeAdts(dir, 44100, 1.0);
    std::vector<Bytes> frames;
    size_t at = 0;
    for (size_t i = 0; i < count && i < f.payloads.size(); ++i) {
        // MakeAdts took off the 7-byte header, so adding 7 gives the full frame length again and
        // keeps the offset on frame borders.
        const size_t length = f.payloads[i].size() + 7;
        frames.emplace_back(f.bytes.begin() + static_cast<long>(at), f.bytes.begin() + static_cast<long>(at + length));
        at += length;
    }
    return frames;
}

TEST(AdtsReaderTest, RunningTimeFromEachPes)
{
    TempDir dir;
    const auto f = AdtsFrames(dir, 5);
    ASSERT_EQ(f.size(), 5u);
    AdtsReader reader;
    AdtsFrame frame;
    // Each frame lasts 1024 / 44100 = 0.0232 s. The second piece's own time replaces the running
    // one, so its first frame is at 20.0 and not at about 10.0697.
    const auto frames = ReadFrames(reader, frame, {{Join({f[0], f[1], f[2]}), 10.0}, {Join({f[3], f[4]}), 20.0}});
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_DOUBLE_EQ(frames[0].time, 10.0);
    EXPECT_NEAR(frames[1].time, 10.0232, 1e-4);
    EXPECT_NEAR(frames[2].time, 10.0464, 1e-4);
    EXPECT_DOUBLE_EQ(frames[3].time, 20.0);
    EXPECT_NEAR(frames[4].time, 20.0232, 1e-4);
}

// The packed-audio timestamp tag with `value` (owner name in mixed case).
Bytes TimestampTag(uint64_t value)
{
    // The sizes nest: the private frame holds 45 bytes of owner name with its terminator and 8 of
    // value, 53 in all. Its own 10-byte header makes 63, and the tag header makes 73.
    Bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 63, 'P', 'R', 'I', 'V', 0, 0, 0, 53, 0, 0};
    const char owner[] = "com.apple.streaming.TransportStreamTimestamp";
    // sizeof counts the terminating zero, which has to be there to separate the owner name from
    // the value.
    tag.insert(tag.end(), owner, owner + sizeof(owner));
    // The value is written as eight bytes, the highest first.
    for (int shift = 56; shift >= 0; shift -= 8)
        tag.push_back(static_cast<uint8_t>(value >> shift));
    return tag;
}

TEST(AdtsReaderTest, TimestampTagGivesTheTimeOfPackedAudio)
{
    TempDir dir;
    const auto f = AdtsFrames(dir, 3);
    ASSERT_EQ(f.size(), 3u);
    // The value counts 90 kHz ticks, so 900000 gives 10.0 seconds.
    const Bytes segment = Join({TimestampTag(900000), f[0], f[1], f[2]});
    ASSERT_EQ(TimestampTag(0).size(), 73u);

    // As one input, and cut inside the tag.
    for (size_t cut : {segment.size(), size_t{30}}) {
        AdtsReader reader;
        AdtsFrame frame;
        const auto frames = ReadFrames(reader, frame,
                                       {{Bytes(segment.begin(), segment.begin() + static_cast<long>(cut)), -1.0},
                                        {Bytes(segment.begin() + static_cast<long>(cut), segment.end()), -1.0}});
        ASSERT_EQ(frames.size(), 3u) << cut;
        EXPECT_DOUBLE_EQ(frames[0].time, 10.0);
        EXPECT_NEAR(frames[2].time, 10.0 + 2048.0 / 44100.0, 1e-9);
        EXPECT_EQ(reader.InvalidTimestamps(), 0u);
    }

    // A value past 33 bits is reported and counts as 0.
    AdtsReader reader;
    AdtsFrame frame;
    // 1 << 33 is the smallest value that needs a 34th bit.
    const auto frames = ReadFrames(reader, frame, {{Join({TimestampTag(uint64_t{1} << 33), f[0]}), -1.0}});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_DOUBLE_EQ(frames[0].time, 0.0);
    EXPECT_EQ(reader.InvalidTimestamps(), 1u);
    EXPECT_EQ(reader.LastInvalidTimestamp(), int64_t{1} << 33);
}

TEST(AdtsReaderTest, ResynchronisesOverJunkAndFalseHeaders)
{
    TempDir dir;
    const auto f = AdtsFrames(dir, 3);
    ASSERT_EQ(f.size(), 3u);
    Bytes badRate = f[1];
    // The mask 0xC3 clears just the four index bits, so the header stays valid in all else and the
    // frame can only be refused for its rate.
    badRate[2] = static_cast<uint8_t>((badRate[2] & 0xC3) | (13 << 2)); // sampling index 13
    Bytes shortFrame = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x1F, 0xFC};      // frame length 8
    Bytes crcHeader = f[2];
    crcHeader[1] = 0xF0; // with CRC: not searched for
    // Holds beginnings that lead nowhere: 0xFF without the rest of a sync word, two 0xFF in a row,
    // and the letters of a tag that never follows.
    const Bytes junk = {0x00, 0xFF, 0x12, 0xFF, 0xFF, 'I', 'D', '3', 0x01};
    AdtsReader reader;
    AdtsFrame frame;
    const auto frames =
        ReadFrames(reader, frame, {{Join({junk, f[0], badRate, shortFrame, crcHeader, junk}), 1.0}, {Join({f[1], f[2]}), 2.0}});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes, Bytes(f[0].begin() + 7, f[0].end()));
    EXPECT_EQ(frames[1].bytes, Bytes(f[1].begin() + 7, f[1].end()));
    // The junk that ends the first piece must not hold on to the old time: the frame that starts
    // in the second piece takes that piece's 2.0.
    EXPECT_DOUBLE_EQ(frames[1].time, 2.0);
    EXPECT_EQ(frames[2].bytes, Bytes(f[2].begin() + 7, f[2].end()));

    // A reset drops what is buffered.
    AdtsReader again;
    AdtsFrame frame2;
    EXPECT_TRUE(ReadFrames(again, frame2, {{Bytes(f[0].begin(), f[0].begin() + 20), 1.0}}).empty());
    again.RequestReset();
    // After the reset the rest of f[0] has no header in front and is skipped, so only f[1] comes
    // out. Had the 20 bytes been kept, there would be two frames.
    EXPECT_EQ(ReadFrames(again, frame2, {{Bytes(f[0].begin() + 20, f[0].end()), 1.0}, {f[1], 1.0}}).size(), 1u);
}

} // namespace
