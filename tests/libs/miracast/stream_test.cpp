// The stream path of one Miracast data thread without sockets: RTP datagrams
// (made from ffmpeg's transport streams) through the order and loss
// accounting, the receiver report, and the delivery of H.264 units, AAC frames
// and LPCM samples to a recording host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libs/miracast/TolvaneFramePool.h"
#include "libs/miracast/TolvaneRtpIntake.h"
#include "libs/miracast/TolvaneStreamAssembly.h"
#include "tests/libs/miracast/recordinghost.h"
#include "tests/support/runcommand.h"

using namespace orvanti::tolvane::sdk;
using lumaro_test::RecordingHost;
using lumaro_test::RunCommand;

namespace {

// Seven packets of 188 bytes make 1316 bytes of payload; with the 12-byte RTP header a datagram is
// 1328 bytes, which still fits a 1500-byte Ethernet frame.
constexpr size_t kTsPerDatagram = 7;

std::vector<uint8_t> ReadFile(const std::string& path)
{
    // A file that can't be opened gives an empty vector, not an error; the caller's count or size
    // checks have to catch it.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Builds the fixed 12-byte RTP header by hand, with the multi-byte fields big-endian, and appends
// the payload. Sequence 65000 (0xFDE8) goes out as FD E8.
std::vector<uint8_t> Rtp(uint16_t sequence, const uint8_t* payload, size_t length, uint32_t ssrc = 0x1234,
                         uint32_t timestamp = 0)
{
    // 0x80 is version 2 with no padding, extension or CSRCs; 33 is the payload type for MPEG
    // transport streams, with the marker bit clear.
    std::vector<uint8_t> d = {0x80, 33, uint8_t(sequence >> 8), uint8_t(sequence), uint8_t(timestamp >> 24),
                              uint8_t(timestamp >> 16), uint8_t(timestamp >> 8), uint8_t(timestamp),
                              uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
    d.insert(d.end(), payload, payload + length);
    return d;
}

// The transport stream cut into RTP payloads of seven packets.
std::vector<std::vector<uint8_t>> Datagrams(const std::vector<uint8_t>& ts, uint16_t firstSequence)
{
    std::vector<std::vector<uint8_t>> out;
    const size_t step = 188 * kTsPerDatagram;
    for (size_t at = 0; at < ts.size(); at += step) {
        // The last datagram may be shorter than the rest.
        const size_t length = std::min(step, ts.size() - at);
        // Until the push, out.size() is the index of this datagram. The cast wraps the sequence:
        // from 65000, the datagram at index 536 gets sequence 0.
        out.push_back(Rtp(static_cast<uint16_t>(firstSequence + out.size()), ts.data() + at, length, 0x1234,
                          static_cast<uint32_t>(out.size() * 300)));
    }
    return out;
}

// Counts the packets ffprobe finds in one stream, as a reference independent of the code under
// test. If ffprobe fails the result is 0, and a caller's "- 1" cast to size_t then becomes a huge
// number that no unit count matches.
int FfprobeCount(const std::string& file, const char* stream)
{
    return std::atoi(RunCommand("ffprobe -v error -select_streams " + std::string(stream)
                                + " -show_packets -of csv '" + file + "' | grep -c '^packet'")
                         .c_str());
}

// The streams are generated once for the suite and shared through the static dir, so tests may
// read them but must not change them.
class Fixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name into this array, so it can't be a string literal.
        char path[] = "/tmp/miracast-stream-XXXXXX";
        ASSERT_NE(::mkdtemp(path), nullptr);
        dir = path;
        int status = 0;
        RunCommand(std::string(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_ts_fixtures.py " + dir, &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() { RunCommand("rm -rf '" + dir + "'"); }

    static std::string dir;
};
std::string Fixtures::dir;

// Intake and assembly as one data thread runs them, with the clock in the test's hands.
struct Path {
    // Declaration order matters here: intake binds to the counters and assembly to host and pool,
    // so those must be constructed first and destroyed last.
    RecordingHost host;
    TolvaneFramePool pool;
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> lost{0};
    int64_t now = 1000000;
    // The lambda holds this, so a Path must stay where it was built.
    TolvaneRtpIntake intake{received, lost, [this] { return now; }};
    TolvaneStreamAssembly assembly{&host, pool};

    // One datagram may hand on no payload, one or several: a packet behind a gap waits, and the
    // one that fills the gap releases those held after it.
    void Feed(const std::vector<uint8_t>& d)
    {
        intake.Datagram(d.data(), d.size(), [this](const uint8_t* p, size_t n) { assembly.Payload(p, n); });
    }
};

TEST_F(Fixtures, AStreamArrivesWholeAndInOrder)
{
    Path path;
    const auto datagrams = Datagrams(ReadFile(dir + "/av.ts"), 65000); // the sequence wraps on the way
    for (const auto& d : datagrams) {
        path.now += 1000;
        path.Feed(d);
    }
    // The DeInit events expected below come only with End().
    path.assembly.End();
    EXPECT_EQ(path.lost, 0);
    EXPECT_EQ(path.received, static_cast<int64_t>(datagrams.size()));

    const std::string av = dir + "/av.ts";
    // The last unit waits for the boundary that never comes.
    EXPECT_EQ(path.host.Count(ENUM_INTERFACE_DATA_H264, true), static_cast<size_t>(FfprobeCount(av, "v") - 1));
    EXPECT_EQ(path.host.Count(ENUM_INTERFACE_DATA_H264_CONFIG_DATA, true), 1u);
    EXPECT_EQ(path.host.Count(ENUM_INTERFACE_DATA_AAC, false), static_cast<size_t>(FfprobeCount(av, "a")));

    const auto& audio = path.host.audio;
    ASSERT_GE(audio.size(), 3u);
    EXPECT_EQ(audio[0].dataType, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA);
    // An AudioSpecificConfig, read as bits 00010 0011 0010 000: AAC-LC, rate index 3 (48000 Hz),
    // two channels.
    EXPECT_EQ(audio[0].bytes, (std::vector<uint8_t>{0x11, 0x90}));
    // Entry 0 is the configuration, so 1 and 2 are the first two frames. An AAC frame has 1024
    // samples, which at 48000 Hz lasts about 21.3 ms.
    EXPECT_NEAR(audio[2].time - audio[1].time, 1024.0 / 48000, 1e-9);
    for (const auto& u : path.host.video)
        EXPECT_FALSE(u.keyFrame);
    EXPECT_EQ(path.host.video[0].dataType, ENUM_INTERFACE_DATA_H264_CONFIG_DATA);
    EXPECT_EQ(path.host.video[0].time, 0.0);

    // The whole list is compared, so order counts too: audio is taken down before video, and
    // nothing is set up twice.
    EXPECT_EQ(path.host.Events(),
              (std::vector<std::string>{"InitVideo 1 0 0 0", "AllocateVideo 1 2097152 1 16", "InitAudio 1 11 0 0 0 0",
                                        "AllocateAudio 12 8192 1 16", "DeInitAudio 0 11", "DeInitVideo 0 0"}));

    // What the host got decodes cleanly.
    const std::string dump = dir + "/dump.h264";
    {
        // The inner block closes the file, and so flushes it, before ffmpeg reads it.
        std::ofstream out(dump, std::ios::binary);
        for (const auto& u : path.host.video)
            out.write(reinterpret_cast<const char*>(u.bytes.data()), static_cast<std::streamsize>(u.bytes.size()));
    }
    int status = 0;
    // ffmpeg can exit with 0 after decoding errors, so its error output must be empty as well.
    const std::string errors = RunCommand("ffmpeg -v error -i '" + dump + "' -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
}

TEST_F(Fixtures, LpcmReachesTheHostInHostOrder)
{
    Path path;
    for (const auto& d : Datagrams(ReadFile(dir + "/lpcm.ts"), 1))
        path.Feed(d);
    const auto expected = ReadFile(dir + "/lpcm.s16le");
    std::vector<uint8_t> got;
    for (const auto& u : path.host.audio) {
        ASSERT_EQ(u.dataType, ENUM_INTERFACE_DATA_PCM_DATA);
        EXPECT_LE(u.bytes.size(), 8192u);
        EXPECT_EQ(u.rate, 48000);
        EXPECT_EQ(u.channels, 2);
        got.insert(got.end(), u.bytes.begin(), u.bytes.end());
    }
    // The last PES stays until a next one would begin; the muxer pads the
    // last frame with silence.
    ASSERT_GT(got.size(), expected.size() * 9 / 10);
    // Either side may be the longer one: the held PES shortens what arrived, padding lengthens it.
    // Only the shared prefix is compared, and the check above keeps that prefix above nine tenths
    // of the expected bytes.
    const size_t common = std::min(got.size(), expected.size());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + common, expected.begin()));
    path.assembly.End();
    EXPECT_EQ(path.host.Events(),
              (std::vector<std::string>{"InitAudio 1 15 48000 2 16 8192", "AllocateAudio 15 8192 1 16",
                                        "DeInitAudio 0 15"}));
}

TEST_F(Fixtures, AHostThatKeepsItsBuffersStallsOnlyUntilTheStop)
{
    Path path;
    path.host.keep = true;
    const auto datagrams = Datagrams(ReadFile(dir + "/av.ts"), 1);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (const auto& d : datagrams)
            path.Feed(d);
        done = true;
    });
    // The 16 audio buffers run out first; then the thread waits for one to come back.
    for (int i = 0; i < 1000 && path.host.Count(ENUM_INTERFACE_DATA_AAC, false) < 15; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Time for a feeder that is not blocked to run to the end and set done, which the next check
    // would notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The checks up to the join are EXPECTs: an ASSERT would return while feeder is still
    // joinable, and its destructor would terminate the program.
    EXPECT_FALSE(done);
    {
        std::lock_guard<std::mutex> lock(path.host.mutex);
        // The configuration takes a buffer too: one plus 15 frames makes 16.
        EXPECT_EQ(path.host.audio.size(), 16u);
        EXPECT_LE(path.host.video.size(), 16u);
    }
    // Stop() must come before the join. The feeder is waiting for a buffer that the host keeps, so
    // without it the join would never return.
    path.pool.Stop();
    feeder.join();
    // Called only after the join, so that no two threads are in the assembly at once.
    path.assembly.End();
    // A buffer returned after the end is no longer the pool's.
    for (auto* b : path.host.TakeKept())
        b->owner->VideoFrameComplete(b);
    EXPECT_TRUE(path.host.HasEvent("DeInitVideo 0 0"));
}

// ---------------------------------------------------------------- order and loss

struct Order : ::testing::Test {
    RecordingHost host;
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> lost{0};
    int64_t now = 5000000;
    TolvaneRtpIntake intake{received, lost, [this] { return now; }};
    std::vector<uint16_t> played;

    // The payload repeats the sequence number, so played shows the order in which payloads came
    // out, not just how many.
    void Arrive(uint16_t sequence)
    {
        const uint8_t payload[2] = {uint8_t(sequence >> 8), uint8_t(sequence)};
        const auto d = Rtp(sequence, payload, sizeof payload);
        intake.Datagram(d.data(), d.size(),
                        [this](const uint8_t* p, size_t) { played.push_back(static_cast<uint16_t>(p[0] << 8 | p[1])); });
    }
};

TEST_F(Order, ReorderedPacketsPlayInOrderAndAGapCountsAfterTheWait)
{
    // 5 plays at once, 7 is held, and 6 then releases both itself and 7.
    Arrive(5);
    Arrive(7);
    Arrive(6);
    EXPECT_EQ(played, (std::vector<uint16_t>{5, 6, 7}));
    EXPECT_EQ(lost, 0);

    Arrive(9); // 8 never comes
    // One microsecond short of 200000 after 9 arrived, the gap is still waited for, so 10 is held
    // as well.
    now += 199999;
    Arrive(10);
    EXPECT_EQ(played.size(), 3u);
    now += 2; // past the wait
    // The wait is checked when a packet arrives, not by a timer: 11 comes 200001 microseconds
    // after 9, so 8 is given up as lost and 9, 10 and 11 play.
    Arrive(11);
    EXPECT_EQ(played, (std::vector<uint16_t>{5, 6, 7, 9, 10, 11}));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(received, 6);

    // Neither packet is played again or added to received.
    Arrive(6);  // late
    Arrive(11); // a duplicate
    EXPECT_EQ(played.size(), 6u);
    EXPECT_EQ(received, 6);
}

TEST_F(Order, TheSequenceWrapsWithoutLoss)
{
    // The counter is 32 bits wide so the loop can pass 65535; the casts give 65530 to 65535, then
    // 0 to 3.
    for (uint32_t s = 65530; s < 65540; ++s)
        Arrive(static_cast<uint16_t>(s));
    EXPECT_EQ(played.size(), 10u);
    EXPECT_EQ(played.back(), 3);
    EXPECT_EQ(lost, 0);
}

TEST(RtpParse, HeaderCases)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool accepted;
        size_t payload;
    };
    const std::vector<uint8_t> base = {0x80, 33, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    // Replaces the first byte, which holds the version, the padding and extension flags and the
    // CSRC count, and appends what follows the fixed header.
    auto with = [&](uint8_t first, std::vector<uint8_t> tail) {
        std::vector<uint8_t> d = base;
        d[0] = first;
        d.insert(d.end(), tail.begin(), tail.end());
        return d;
    };
    // Payload lengths follow from the header. A final padding byte of 2 counts itself, so 4 bytes
    // leave 2; a padding count of 9 over 3 bytes is ignored. Two CSRCs take 8 bytes and leave 1.
    // An extension of one word takes 4 + 4 bytes and leaves 2.
    const std::vector<Case> cases = {
        {"header only", base, false, 0},
        {"plain", with(0x80, {1, 2, 3}), true, 3},
        {"version 1", with(0x40, {1, 2, 3}), false, 0},
        {"padding", with(0xA0, {1, 2, 3, 2}), true, 2},
        {"padding larger than the payload", with(0xA0, {1, 2, 9}), true, 3},
        {"two CSRCs", with(0x82, {0, 0, 0, 1, 0, 0, 0, 2, 7}), true, 1},
        {"CSRCs beyond the end", with(0x8F, {1, 2, 3, 4}), false, 0},
        {"extension", with(0x90, {0xBE, 0xDE, 0, 1, 1, 2, 3, 4, 9, 9}), true, 2},
        {"extension beyond the end", with(0x90, {0xBE, 0xDE, 0xFF, 0xFF, 1}), false, 0},
        {"extension header cut", with(0x90, {0xBE, 0xDE}), false, 0},
    };
    for (const auto& c : cases) {
        TolvaneRtpPacket packet;
        EXPECT_EQ(TolvaneParseRtp(c.datagram.data(), c.datagram.size(), &packet), c.accepted) << c.name;
        if (c.accepted)
            EXPECT_EQ(packet.payloadLength, c.payload) << c.name;
    }
}

TEST(ReorderNodes, ReleasedNodesAreReusedPerSizeClassWithinTheBound)
{
    // The clock stands still; this test concerns only the nodes, not the waiting.
    JitterBuffer buffer(0, kTolvaneReorderWaitUs, [] { return int64_t{0}; });
    JitterPacket* small = buffer.TakeNode(100);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->capacity, 100u);
    EXPECT_GE(small->storage, 100u);
    small->length = 100;
    small->sequence = 9;
    buffer.Release(small);
    // The same class gives the same node back, cleared; another class does not.
    JitterPacket* again = buffer.TakeNode(120);
    EXPECT_EQ(again, small);
    // Capacity is the size asked for this time, while storage is what the node really holds; a
    // reused node gets a new capacity.
    EXPECT_EQ(again->capacity, 120u);
    EXPECT_EQ(again->length, 0u);
    EXPECT_EQ(again->sequence, 0);
    JitterPacket* large = buffer.TakeNode(1316);
    EXPECT_NE(large, small);
    buffer.Release(again);
    buffer.Release(large);
    // A node past the largest class is freed, and a flood of releases keeps
    // at most the bound per class (the sanitizer sees the rest freed).
    buffer.Release(buffer.TakeNode(kJitterLargestClass + 1));
    std::vector<JitterPacket*> many;
    // All are held at the same time, so they must be distinct, whether reused or new.
    for (size_t i = 0; i < 3 * kJitterFreeNodesPerClass; ++i)
        many.push_back(buffer.TakeNode(1316));
    std::set<JitterPacket*> distinct(many.begin(), many.end());
    EXPECT_EQ(distinct.size(), many.size());
    for (JitterPacket* p : many)
        buffer.Release(p);
    std::set<JitterPacket*> reused;
    for (size_t i = 0; i < 3 * kJitterFreeNodesPerClass; ++i) {
        JitterPacket* p = buffer.TakeNode(1316);
        // Compared by address only: some of the old pointers belong to nodes already freed and
        // must not be dereferenced.
        if (distinct.count(p))
            reused.insert(p);
        many[i] = p;
    }
    EXPECT_EQ(reused.size(), kJitterFreeNodesPerClass);
    for (JitterPacket* p : many)
        buffer.Release(p);
}

// Reads a big-endian word without a bounds check, so the tests assert the report's size first. The
// casts keep a top byte of 0x80 or more from overflowing a signed int.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST_F(Order, TheReceiverReportCountsEachSource)
{
    const auto empty = intake.ReceiverReport();
    ASSERT_EQ(empty.size(), 8u + 28u);
    // A report with no blocks: version 2, count 0, type 201. The length field counts 32-bit words
    // less one, so 8 bytes give 1.
    EXPECT_EQ(Be32(empty, 0), 0x80C90001u);

    for (uint16_t s : {65534, 65535, 2, 3}) // 0 and 1 missing, across the wrap
        Arrive(s);
    // The clock has not moved, so 2 and 3 still wait behind the gap; the report counts them as
    // received because it goes by arrival, not by playing.
    const auto report = intake.ReceiverReport();
    ASSERT_EQ(report.size(), 8u + 24u + 28u);
    // One block now: 8 + 24 bytes are 8 words, so the length is 7.
    EXPECT_EQ(Be32(report, 0), 0x81C90007u);
    EXPECT_EQ(Be32(report, 4), 0xBBCCDDEEu);
    EXPECT_EQ(Be32(report, 8), 0x1234u);
    // 6 expected, 4 received: fraction 256*2/6, cumulative 2.
    EXPECT_EQ(Be32(report, 12), (85u << 24) | 2u);
    // The extended highest sequence: one wrap in the upper half, 3 in the lower.
    EXPECT_EQ(Be32(report, 16), 65536u + 3u);
    // The last sender report and the delay since it are both zero, as no sender report has
    // arrived.
    EXPECT_EQ(Be32(report, 24), 0u);
    EXPECT_EQ(Be32(report, 28), 0u);
    // The source description, type 202 with one chunk: 28 bytes are 7 words, so the length is 6.
    EXPECT_EQ(Be32(report, 32), 0x81CA0006u);
    EXPECT_EQ(Be32(report, 36), 0xBBCCDDEEu);
    // Item type 1 is the CNAME, followed by its length of 14; the text fills bytes 42 to 55 and a
    // zero ends the list.
    EXPECT_EQ(report[40], 1);
    EXPECT_EQ(report[41], 14);
    EXPECT_EQ(std::string(report.begin() + 42, report.begin() + 56), "OrvantiTolvane");
    EXPECT_EQ(report[56], 0);

    // The next interval starts afresh.
    Arrive(4);
    const auto next = intake.ReceiverReport();
    // One packet was expected and one came, so the fraction is 0, while the cumulative loss stays
    // at 2.
    EXPECT_EQ(Be32(next, 12), 2u);
}

} // namespace
