// Transport streams made by ffmpeg, demultiplexed packet by packet and
// reassembled into access units and AAC frames, compared with ffprobe's packets.
#include <cmath>
#include <gtest/gtest.h>

#include "tests/libs/airplay/urlplayback/ts/ts_test_support.h"

using namespace tstest;

namespace {

struct StreamCase {
    const char* name;
    // ffmpeg arguments after the inputs; the output name is appended.
    const char* inputs;
    const char* encode;
    // Optional second pass over the first file (stream copy), the result is tested.
    const char* remux;
};

const char* const kVideo = "-f lavfi -i testsrc2=size=320x240:rate=30 ";
const char* const kAudio = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";

const StreamCase kCases[] = {
    {"delimiters", "%V %A", "-t 2 -c:v libx264 -g 15 -bf 2 -c:a aac", nullptr},
    {"no_delimiters", "%V %A", "-t 2 -c:v libx264 -g 15 -bf 2 -c:a aac",
     "-map 0 -c copy -bsf:v filter_units=remove_types=9"},
    // Two programs with a video and an audio stream each, and the I-slice-only
    // keyframes of an open GOP in the second.
    {"two_programs", "%V %A %V %A",
     "-t 2 -map 0:v -map 1:a -map 2:v -map 3:a -c:v libx264 -g 20 -x264-params:v:1 open-gop=1:keyint=20 -c:a aac "
     "-program title=one:st=0:st=1 -program title=two:st=2:st=3",
     nullptr},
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
    if (c.remux) {
        const auto copy = dir.path() / "remuxed.ts";
        ASSERT_TRUE(Ffmpeg("-i " + file.string() + " " + c.remux + " -f mpegts " + copy.string()));
        file = copy;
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
