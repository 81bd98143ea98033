// The MP4 reader against ffprobe on files ffmpeg made: tracks, codec
// descriptions, the sample sequence in file order, times and seeking.
#include "tests/libs/airplay/urlplayback/mp4/mp4_test_media.h"

#include <gtest/gtest.h>

using namespace orvanti::urlplayback;
using namespace mp4test;

namespace {

// Compares what the MP4 reader reports with ffprobe's view of the same files, or with bytes
// patched on purpose. The suite makes its movies once in a shared directory; a test loads one into
// a MemoryFile, opens the demuxer on that file's callbacks, then queries tracks, reads samples or
// seeks. The MemoryFile also records which boxes the demuxer announces and at what offsets, so a
// test can check both returned values and announcements. The demuxer keeps calling back into the
// MemoryFile after opening, so the file has to outlive it.
class Mp4DemuxerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Comes first because each movie below is written into this directory.
        dir_ = new TempDir;
        end_ = MakeMovie(*dir_, "end", "");
        fast_ = MakeMovie(*dir_, "fast", "-movflags +faststart");
        audioOnly_ = MakeMovie(*dir_, "audio", "-vn");
        // The offset applies to the input that follows it, so the tone starts 5 s after the
        // picture.
        late_ = MakeMovie(*dir_, "late", "-shortest", "-itsoffset 5 -f lavfi -i sine=frequency=440:sample_rate=44100");
        // A video codec other than H.264, so the codec test also meets a video track without H.264
        // parameter sets.
        visual_ = MakeMovie(*dir_, "visual", "", "-f lavfi -i sine=frequency=440:sample_rate=44100", "-c:v mpeg4");
    }
    static void TearDownTestSuite() { delete dir_; }

    static std::unique_ptr<Mp4Demuxer> OpenFile(MemoryFile& file, const std::string& path, int* rotation = nullptr)
    {
        // Bytes already present win over the path: a test can load and patch them first, then pass
        // an empty path.
        if (file.bytes.empty())
            file.bytes = ReadFile(path);
        return Mp4Demuxer::Open(file.Callbacks(), nullptr, rotation);
    }

    static TempDir* dir_;
    static std::string end_, fast_, audioOnly_, late_, visual_;
};
TempDir* Mp4DemuxerTest::dir_;
std::string Mp4DemuxerTest::end_, Mp4DemuxerTest::fast_, Mp4DemuxerTest::audioOnly_, Mp4DemuxerTest::late_,
    Mp4DemuxerTest::visual_;

uint32_t CodecIdOf(const std::string& name)
{
    // A codec name that is not listed maps to 0, so a new codec in the test movies needs an entry
    // here.
    static const std::map<std::string, uint32_t> ids = {{"h264", 384}, {"mpeg4", 20}, {"aac", 2048}};
    auto it = ids.find(name);
    return it == ids.end() ? 0 : it->second;
}

TEST_F(Mp4DemuxerTest, TracksAndCodecsEqualFfprobeInBothLayouts)
{
    for (const std::string& path : {end_, fast_, audioOnly_, visual_}) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(path.empty());
        MemoryFile file;
        auto demuxer = OpenFile(file, path);
        ASSERT_TRUE(demuxer);
        auto streams = Probe("-show_entries stream=index,codec_name,width,height,sample_rate,channels", path);
        ASSERT_EQ(demuxer->TrackCount(), streams.size());
        auto extradata = ProbeExtradata(path);
        for (const Fields& s : streams) {
            // ffprobe's stream index doubles as the demuxer's track id. This holds while no track
            // is left out, which the count check above confirms.
            uint32_t id = uint32_t(std::stoul(s.at("index")));
            int kind = 0;
            uint32_t codecId = 0;
            ASSERT_EQ(demuxer->GetTrackInfo(id, &kind, &codecId), 0);
            EXPECT_EQ(codecId, CodecIdOf(s.at("codec_name")));
            const Mp4CodecRecord* codec = demuxer->GetCodecRecord(id);
            if (kind == kMp4KindVideo) {
                EXPECT_EQ(std::to_string(codec->width), s.at("width"));
                EXPECT_EQ(std::to_string(codec->height), s.at("height"));
                if (s.at("codec_name") == "h264") {
                    // One sequence and one picture parameter set, each behind its length.
                    const std::vector<uint8_t>& avcC = extradata.at(id);
                    ASSERT_GT(avcC.size(), 9u);
                    // The length field at 6 and the set from 8 on are followed by a one-byte
                    // picture set count, which the expected config drops. With a sequence set of
                    // 25 bytes spsEnd is 33 and bytes 6 to 32 are taken; byte 33 is the count. A
                    // picture set of 4 bytes then gives ppsEnd 33 + 3 + 4 = 40, and bytes 34 to 39
                    // are appended.
                    size_t spsEnd = 8 + size_t((avcC[6] << 8) | avcC[7]);
                    std::vector<uint8_t> expected(avcC.begin() + 6, avcC.begin() + spsEnd);
                    size_t ppsEnd = spsEnd + 3 + size_t((avcC[spsEnd + 1] << 8) | avcC[spsEnd + 2]);
                    ASSERT_LE(ppsEnd, avcC.size());
                    expected.insert(expected.end(), avcC.begin() + spsEnd + 1, avcC.begin() + ppsEnd);
                    const uint8_t* config = demuxer->GetCodecConfig(id);
                    EXPECT_EQ(std::vector<uint8_t>(config, config + demuxer->GetCodecConfigSize(id)), expected);
                    EXPECT_EQ(codec->nalLengthSize, 4u);
                }
            } else {
                EXPECT_EQ(std::to_string(codec->sampleRate), s.at("sample_rate"));
                EXPECT_EQ(std::to_string(codec->channelCount), s.at("channels"));
                const uint8_t* config = demuxer->GetCodecConfig(id);
                EXPECT_EQ(std::vector<uint8_t>(config, config + demuxer->GetCodecConfigSize(id)), extradata.at(id));
            }
        }
        // The movie box is announced before the media data, whatever the layout.
        ASSERT_EQ(file.events, (std::vector<std::string>{"moov", "mdat"}));
        // Offsets are positions in the file, so they may run against the order of the
        // announcements when the movie box lies at the end.
        EXPECT_EQ(file.moovOffset, FindBox(file.bytes, "moov"));
        EXPECT_EQ(file.mdatOffset, FindBox(file.bytes, "mdat"));
    }
    MemoryFile file;
    auto demuxer = OpenFile(file, end_);
    // An id without a track is reported through the return value: -1, null or 0. The null out
    // pointers must not be written through.
    EXPECT_EQ(demuxer->GetTrackInfo(7, nullptr, nullptr), -1);
    EXPECT_EQ(demuxer->GetCodecConfig(7), nullptr);
    EXPECT_EQ(demuxer->GetLastSampleIndex(7), 0u);
}

// Every sample in file order, the last of each track included, with the raw
// presentation times (no edit list) of ffprobe.
TEST_F(Mp4DemuxerTest, ReadSampleSequenceAndTimesEqualFfprobePackets)
{
    for (const std::string& path : {end_, fast_, audioOnly_}) {
        SCOPED_TRACE(path);
        MemoryFile file;
        auto demuxer = OpenFile(file, path);
        ASSERT_TRUE(demuxer);
        auto packets = ProbePackets(path, true);
        ASSERT_FALSE(packets.empty());
        // Sized for the largest sample, so one buffer serves both tracks for the whole loop.
        std::vector<uint8_t> buffer(demuxer->LargestSampleSize());
        size_t n = 0;
        uint32_t track = 0, length = 0;
        uint64_t sample = 0;
        // The loop ends on any nonzero result, so the count after it is what tells a complete read
        // from one that stopped early.
        while (demuxer->ReadSample(buffer.data(), buffer.size(), &track, &sample, &length) == 0) {
            ASSERT_LT(n, packets.size());
            const ProbePacket& p = packets[n++];
            ASSERT_EQ(track, p.stream) << "packet " << n;
            ASSERT_EQ(length, p.size) << "packet " << n;
            // Comparing with the bytes at ffprobe's packet position catches a right length read
            // from a wrong offset.
            ASSERT_EQ(0, std::memcmp(buffer.data(), file.bytes.data() + p.pos, length));
            // Times are in microseconds; the margin of 2 absorbs rounding from the track's
            // timescale.
            ASSERT_NEAR(double(demuxer->GetSampleTime(track, sample)), double(p.time), 2.0) << "packet " << n;
        }
        EXPECT_EQ(n, packets.size());
    }
}

TEST_F(Mp4DemuxerTest, LeadingEmptyEditShiftsTheLateTrackToFfprobeTimes)
{
    MemoryFile file;
    auto demuxer = OpenFile(file, late_);
    ASSERT_TRUE(demuxer);
    ASSERT_GE(demuxer->AudioTrack(), 0);
    uint32_t audio = uint32_t(demuxer->AudioTrack());
    std::vector<int64_t> expected;
    for (const ProbePacket& p : ProbePackets(late_, false))
        if (p.stream == audio)
            expected.push_back(p.time);
    ASSERT_GT(expected.size(), 10u);
    // Proves that the file really carries the delay of about 5 s; without it the comparison below
    // could pass with no shift applied.
    EXPECT_GT(expected[5], 4900000);
    size_t count = 0;
    std::vector<uint8_t> buffer(demuxer->LargestSampleSize());
    uint32_t track = 0, length = 0;
    uint64_t sample = 0;
    while (demuxer->ReadSample(buffer.data(), buffer.size(), &track, &sample, &length) == 0) {
        // Samples come in file order across tracks, so video samples have to be read and skipped
        // to reach the audio.
        if (track != audio)
            continue;
        ASSERT_LT(count, expected.size());
        // One millisecond instead of the 2 microseconds used for raw times: the length of an empty
        // edit is stored in the movie's timescale, not the track's, and can be rounded more
        // coarsely.
        ASSERT_NEAR(double(demuxer->GetSampleTime(audio, sample)), double(expected[count]), 1000.0) << count;
        ++count;
    }
    EXPECT_EQ(count, expected.size());
}

TEST_F(Mp4DemuxerTest, SeekLandsOnTheSyncSampleAndAudioFollowsTheVideo)
{
    MemoryFile file;
    auto demuxer = OpenFile(file, end_);
    ASSERT_TRUE(demuxer);
    uint32_t video = uint32_t(demuxer->VideoTrack());
    uint32_t audio = uint32_t(demuxer->AudioTrack());
    // Drops the announcements made while opening, so the checks below see those of Seek alone.
    file.events.clear();
    // A target equal to the duration is already out of range: Seek returns 0 and announces no new
    // media data.
    EXPECT_EQ(demuxer->Seek(int64_t(demuxer->Duration())), 0u);
    EXPECT_TRUE(file.events.empty());

    // 12.3 s lies between the key frames at 10 s (frame 250) and 20 s (frame 500), so the seek has
    // to go back to frame 250.
    demuxer->Seek(12300000);
    ASSERT_EQ(file.events, std::vector<std::string>{"mdat"});
    std::vector<uint8_t> buffer(demuxer->LargestSampleSize());
    uint32_t track = 0, length = 0;
    uint64_t sample = 0;
    uint64_t firstVideo = UINT64_MAX, firstAudio = UINT64_MAX, firstOffset = UINT64_MAX;
    // Either track may come first after a seek, so reading goes on until both have been seen; the
    // bound of 40 keeps a missing track from running to the end of the file.
    for (int i = 0; i < 40 && (firstVideo == UINT64_MAX || firstAudio == UINT64_MAX); ++i) {
        ASSERT_EQ(demuxer->ReadSample(buffer.data(), buffer.size(), &track, &sample, &length), 0);
        uint64_t& first = track == video ? firstVideo : firstAudio;
        if (first == UINT64_MAX)
            first = sample;
    }
    // One key frame every 250 frames: the one at 10 s.
    EXPECT_EQ(firstVideo, 250u);
    int64_t videoTime = demuxer->GetSampleTime(video, firstVideo);
    // Together these two checks pin the audio to the last sample that starts no later than the key
    // frame; an earlier one would fail the second check, a later one the first.
    EXPECT_LE(demuxer->GetSampleTime(audio, firstAudio), videoTime);
    EXPECT_GT(demuxer->GetSampleTime(audio, firstAudio + 1), videoTime);
    // The download restarts at the lower of the two samples.
    uint64_t videoSeen = 0;
    // Counts video packets from 0 in file order, and audio packets do not advance the count. Index
    // 250 therefore picks the 251st video packet.
    for (const ProbePacket& p : ProbePackets(end_, true))
        if (p.stream == video && videoSeen++ == firstVideo)
            firstOffset = p.pos;
    // The audio sample may lie before the key frame in the file, hence at or below. The check
    // after it rules out a restart from the beginning of the media data.
    EXPECT_LE(file.mdatOffset, firstOffset);
    EXPECT_GT(file.mdatOffset, FindBox(file.bytes, "mdat"));
}

// Rotation codes are quarter turns clockwise; ffprobe reports the display
// matrix counter-clockwise.
TEST_F(Mp4DemuxerTest, RotationFollowsTheDisplayMatrix)
{
    for (int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        std::string rotated = (dir_->path() / ("r" + std::to_string(degrees) + ".mp4")).string();
        // Streams are copied, not encoded again, so the files differ from the source in container
        // data such as the display matrix.
        mp4test::Run("ffmpeg -nostdin -v error -y -i '" + fast_ + "' -c copy -metadata:s:v:0 rotate=" + std::to_string(degrees) +
            " '" + rotated + "'");
        auto side = Probe("-show_entries stream_side_data=rotation -select_streams v", rotated);
        int probed = 0;
        for (const Fields& f : side)
            if (f.count("rotation"))
                probed = std::stoi(f.at("rotation"));
        // Without reported rotation the expected code would be 0, and an unrotated file would
        // pass.
        ASSERT_NE(probed, 0);
        MemoryFile file;
        int rotation = -1;
        ASSERT_TRUE(OpenFile(file, rotated, &rotation));
        // A probed -90 gives 450 % 360 = 90 and code 1; a probed 90 gives 270 and code 3.
        EXPECT_EQ(rotation, ((360 - probed) % 360) / 90);
    }
    // The matrix (0, 1, -1, 0) turns a quarter clockwise.
    MemoryFile file;
    file.bytes = ReadFile(fast_);
    size_t tkhd = FindBox(file.bytes, "tkhd");
    // 16.16 fixed point: 0x10000 is 1 and 0xFFFF0000 is -1. The third value is the matrix's own
    // third column, so the five words are a, b, u, c, d. They start 48 bytes into a version 0
    // track header box, counting its 8-byte box header.
    const uint32_t matrix[] = {0, 0x10000, 0, 0xFFFF0000u, 0};
    for (int i = 0; i < 5; ++i)
        PutBe32(file.bytes, tkhd + 48 + 4 * i, matrix[i]);
    int rotation = -1;
    ASSERT_TRUE(OpenFile(file, "", &rotation));
    EXPECT_EQ(rotation, 1);
}

// A broken first track is left out; the audio track then is track 0.
TEST_F(Mp4DemuxerTest, DisabledOrUndescribedTracksAreLeftOut)
{
    // Each patch hits the first box of its type, which belongs to the video track. The offsets
    // count from the box start: 11 is the low flags byte with the enabled bit, 12 an entry count,
    // 20 the timescale of a version 0 box. Renaming the size table to "free" keeps its length, so
    // the boxes after it stay aligned. The last count would need 0x10000000 entries of 8 bytes, 2
    // GiB, far more than its box holds.
    struct Case {
        const char* name;
        void (*patch)(std::vector<uint8_t>&);
    } cases[] = {
        {"disabled", [](std::vector<uint8_t>& b) { b[FindBox(b, "tkhd") + 11] = 0; }},
        {"two sample descriptions", [](std::vector<uint8_t>& b) { PutBe32(b, FindBox(b, "stsd") + 12, 2); }},
        {"timescale 0", [](std::vector<uint8_t>& b) { PutBe32(b, FindBox(b, "mdhd") + 20, 0); }},
        {"no sample sizes", [](std::vector<uint8_t>& b) { std::memcpy(&b[FindBox(b, "stsz") + 4], "free", 4); }},
        {"count beyond its box", [](std::vector<uint8_t>& b) { PutBe32(b, FindBox(b, "stts") + 12, 0x10000000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file;
        file.bytes = ReadFile(fast_);
        c.patch(file.bytes);
        auto demuxer = OpenFile(file, "");
        // One bad track must not fail the whole file: opening still succeeds and the remaining
        // track moves down to id 0.
        ASSERT_TRUE(demuxer);
        ASSERT_EQ(demuxer->TrackCount(), 1u);
        int kind = 0;
        uint32_t codecId = 0;
        ASSERT_EQ(demuxer->GetTrackInfo(0, &kind, &codecId), 0);
        EXPECT_EQ(kind, kMp4KindAudio);
        EXPECT_EQ(demuxer->VideoTrack(), -1);
    }
}

TEST_F(Mp4DemuxerTest, UnknownSizeOrNoMovieGivesNoTracks)
{
    MemoryFile file;
    Mp4DemuxerCallbacks callbacks = file.Callbacks();
    // Replaces the size callback in this copy of the callbacks; -1 stands for an unknown size. The
    // file holds no bytes either, so there is no movie box to find.
    callbacks.size = [](void*) { return int64_t(-1); };
    auto demuxer = Mp4Demuxer::Open(callbacks, nullptr, nullptr);
    // Opening still yields an object here, so callers have to look at the track count, not just at
    // the pointer.
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(demuxer->TrackCount(), 0u);
    uint32_t track = 0, length = 0;
    uint64_t sample = 0;
    uint8_t byte = 0;
    EXPECT_EQ(demuxer->ReadSample(&byte, 1, &track, &sample, &length), -1);
}

} // namespace
