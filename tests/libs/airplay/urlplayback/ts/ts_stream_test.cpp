// Transport streams made by ffmpeg, demultiplexed packet by packet and
// reassembled into access units and AAC frames, compared with ffprobe's packets.
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

#include "tests/libs/airplay/urlplayback/ts/ts_test_support.h"

using namespace tstest;

namespace {

struct StreamCase {
    const char* name;
    // ffmpeg arguments after the inputs; the output name is appended.
    const char* inputs;
    const char* encode;
    // Take out the delimiters the muxer wrote (it writes them whatever the input).
    bool stripDelimiters;
};

// ffmpeg numbers elementary streams from this PID, video first here.
constexpr int kFirstPid = 0x100;

const char* const kVideo = "-f lavfi -i testsrc2=size=320x240:rate=30 ";
const char* const kAudio = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";

const StreamCase kCases[] = {
    {"delimiters", "%V %A", "-t 2 -c:v libx264 -g 15 -bf 2 -c:a aac", false},
    {"no_delimiters", "%V %A", "-t 2 -c:v libx264 -g 15 -bf 2 -c:a aac -bsf:v filter_units=remove_types=9", true},
    // Two programs with a video and an audio stream each, and the I-slice-only
    // keyframes of an open GOP in the second.
    {"two_programs", "%V %A %V %A",
     "-t 2 -map 0:v -map 1:a -map 2:v -map 3:a -c:v libx264 -g 20 -x264-params:v:1 open-gop=1:keyint=20 -c:a aac "
     "-program title=one:st=0:st=1 -program title=two:st=2:st=3",
     false},
};

std::string Expand(std::string s)
{
    for (auto [key, value] : {std::pair<const char*, const char*>{"%V", kVideo}, {"%A", kAudio}}) {
        for (size_t at; (at = s.find(key)) != std::string::npos;)
            s.replace(at, 2, value);
    }
    return s;
}

class TsStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TsStreamTest, UnitsAndFramesMatchFfprobe)
{
    const StreamCase& c = GetParam();
    TempDir dir;
    auto file = dir.path() / "made.ts";
    ASSERT_TRUE(Ffmpeg(Expand(c.inputs) + c.encode + " -f mpegts " + file.string()));
    if (c.stripDelimiters) {
        const auto stripped = dir.path() / "stripped.ts";
        const std::vector<uint8_t> bytes = StripDelimiters(ReadFile(file), kFirstPid);
        std::ofstream(stripped, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file = stripped;
    }

    const std::vector<ProbePacket> probe = ProbePackets(file);
    const std::map<int, int> pids = ProbePids(file);
    ASSERT_FALSE(probe.empty());
    const DemuxResult result = DemuxAndAssemble(ReadFile(file));
    EXPECT_EQ(result.rejected, 0);
    EXPECT_TRUE(result.sawVideo);
    EXPECT_TRUE(result.sawAudio);
    ASSERT_EQ(result.byPid.size(), pids.size());

    for (const auto& [pid, index] : pids) {
        SCOPED_TRACE("PID " + std::to_string(pid));
        ASSERT_EQ(result.byPid.count(pid), 1u);
        const StreamOutput& out = result.byPid.at(pid);
        std::vector<ProbePacket> expected;
        for (const ProbePacket& p : probe) {
            if (p.stream == index)
                expected.push_back(p);
        }
        ASSERT_FALSE(expected.empty());
        if (out.codecId == kTsCodecH264) {
            // A unit is complete once the next one begins: the last stays inside.
            expected.pop_back();
            ASSERT_EQ(out.units.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE("unit " + std::to_string(i));
                EXPECT_NEAR(out.units[i].time, expected[i].pts, 1e-5);
                EXPECT_EQ(out.units[i].key, expected[i].key);
            }
            EXPECT_EQ(out.overflows, 0u);
            ASSERT_GT(out.sps.size(), 4u);
            ASSERT_GT(out.pps.size(), 4u);
            EXPECT_EQ(DecodeErrors(dir, Concatenate(out), "units.h264"), "");
            size_t delimiters = 0;
            for (const Unit& u : out.units) {
                for (const h264test::NalUnit& nal : h264test::SplitNalUnits(u.bytes))
                    delimiters += nal.type == 9 ? 1 : 0;
            }
            EXPECT_EQ(delimiters, c.stripDelimiters ? 0u : out.units.size());
        } else {
            ASSERT_EQ(out.codecId, kTsCodecAac);
            ASSERT_EQ(out.units.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                EXPECT_NEAR(out.units[i].time, expected[i].pts, 5e-4);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, TsStreamTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

} // namespace
