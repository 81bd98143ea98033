// The box tree of ffmpeg-made files against ffprobe: the trace's atom lines
// for the container levels, and the header, table, fragment, codec and user
// data values against ffprobe's streams, packets and chapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/libs/airplay/urlplayback/box/box_test_support.h"
#include "tests/libs/mediaframework/h264testsupport.h"

namespace {

using namespace boxtest;
using h264test::ReadFile;
// Checks the box reader against ffmpeg's own view of the same files. The suite makes its media
// once; each test then reads a file into a box tree and asks ffprobe, or ffmpeg for the raw H.264,
// about that file. Trace output becomes Line records that are compared with a walk of the tree,
// and compact ffprobe output becomes one key-value map per row for the value tests. All commands
// go through one shell helper, and the temporary folder is shared by the whole suite.
std::string Sh(const std::string& command, int* status = nullptr)
{
    return h264test::Run(command, status);
}
using h264test::TempDir;

// Input 0 is the picture and input 1 the tone; the -map options below depend on that order.
const std::string kSources = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
                             "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
// Three seconds at 25 frames per second give 75 frames with a key frame at least every 25, so a
// file split at key frames has three fragments or more.
const std::string kCodecs = "-t 3 -c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 64k ";

// Parents whose children ffprobe's trace lists as they stand (it hides the
// sample entries and reads descriptors its own way).
const std::set<std::string> kLevels = {"root", "moov", "trak", "mdia", "minf", "stbl", "dinf", "edts",
                                       "tref", "udta", "meta", "ilst", "mvex", "moof", "traf"};

struct Line {
    std::string type, parent;
    uint64_t size;
    bool operator==(const Line& o) const { return type == o.type && parent == o.parent && size == o.size; }
};

std::ostream& operator<<(std::ostream& os, const Line& l)
{
    return os << l.parent << "/" << l.type << ":" << l.size;
}

std::vector<Line> TraceLines(const std::string& file)
{
    std::vector<Line> lines;
    // The order of the redirections matters: stderr, which carries the trace, goes to the pipe
    // first, and only then is the packet list on stdout dropped. Asking for packets makes ffprobe
    // read on past the header to later fragments.
    std::istringstream in(Sh("ffprobe -v trace -show_packets '" + file + "' 2>&1 >/dev/null"));
    // For example, "type:'mvhd' parent:'moov' sz: 108 " gives {mvhd, moov, 108}.
    const std::regex atom(R"(type:'([^']+)' parent:'([^']+)' sz: (\d+) )");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, atom) && kLevels.count(m[2]))
            lines.push_back({m[1], m[2], std::stoull(m[3])});
    return lines;
}

void TreeLines(const mp4_box* box, std::vector<Line>* out)
{
    // Each box is written before its own children, the order in which the trace reports atoms. The
    // walk goes down through every box but writes lines only for children of the kLevels parents.
    for (const mp4_box* c : Children(box)) {
        if (kLevels.count(Name(box->type)))
            out->push_back({Name(c->type), Name(box->type), c->size});
        TreeLines(c, out);
    }
}

using Fields = std::map<std::string, std::string>;
std::vector<Fields> Probe(const std::string& arguments, const std::string& file)
{
    std::vector<Fields> rows;
    // p=0 drops the section name, so a row reads like "codec_type=video|width=320". Each part is
    // split at its first '=', and a value must not contain '|'.
    std::istringstream lines(Sh("ffprobe -v error " + arguments + " -of compact=p=0 '" + file + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        Fields row;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '|');) {
            const size_t eq = part.find('=');
            if (eq != std::string::npos)
                row[part.substr(0, eq)] = part.substr(eq + 1);
        }
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

class BoxOracleTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        const std::string d = dir->path().string();
        // The doubled backslashes leave \n for the shell's printf to expand, which gives ffmpeg a
        // metadata file with one title and two chapters.
        Sh("printf ';FFMETADATA1\\ntitle=Box Title\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=0\\nEND=1000\\ntitle=Intro\\n"
            "[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=1000\\nEND=3000\\ntitle=Main part\\n' > " + d + "/meta.txt");
        int status = -1;
        // The metadata file is the third input, hence index 2 for tags and chapters. The explicit
        // maps make the picture track 0 and the tone track 1, which the codec test relies on.
        Sh(kSources + "-i " + d + "/meta.txt -map 0 -map 1 -map_metadata 2 -map_chapters 2 " + kCodecs + d
                + "/plain.mp4",
            &status);
        ASSERT_EQ(status, 0);
        Sh(kSources + kCodecs + "-movflags +faststart " + d + "/faststart.mp4", &status);
        ASSERT_EQ(status, 0);
        Sh(kSources + kCodecs + "-movflags frag_keyframe+empty_moov+default_base_moof " + d + "/frag.mp4", &status);
        ASSERT_EQ(status, 0);
        // The stream map makes two renditions, picture as 0 and tone as 1. With single_file each
        // keeps its segments in one file, v0.m4s and v1.m4s, which the tree test reads.
        Sh(kSources + "-map 0:v -map 1:a " + kCodecs + "-f hls -hls_time 1 -hls_playlist_type vod "
                + "-hls_segment_type fmp4 -hls_flags single_file -master_pl_name master.m3u8 "
                + "-var_stream_map 'v:0,agroup:aud a:0,agroup:aud' " + d + "/v%v.m3u8",
            &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static std::string File(const char* name) { return (dir->path() / name).string(); }
    // Static because the files are made before the first fixture object exists.
    static TempDir* dir;
};
TempDir* BoxOracleTest::dir = nullptr;

TEST_F(BoxOracleTest, TreeEqualsTheTraceAtomLines)
{
    for (const char* name : {"plain.mp4", "faststart.mp4", "frag.mp4", "v0.m4s", "v1.m4s"}) {
        SCOPED_TRACE(name);
        const std::vector<Line> expected = TraceLines(File(name));
        // If the trace format stops matching the pattern, the test ends here and not in a long
        // list of differences.
        ASSERT_GT(expected.size(), 10u);
        Read r = ReadTree(ReadFile(File(name)));
        std::vector<Line> got;
        TreeLines(r.root.get(), &got);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(BoxOracleTest, HeaderAndTableValuesEqualFfprobe)
{
    for (const char* name : {"plain.mp4", "faststart.mp4"}) {
        SCOPED_TRACE(name);
        const std::string file = File(name);
        Read r = ReadTree(ReadFile(file));
        const std::vector<Fields> streams =
            Probe("-show_entries stream=index,codec_type,time_base,duration_ts,width,height:stream_tags=language", file);
        for (const Fields& s : streams) {
            if (s.at("codec_type") != "video" && s.at("codec_type") != "audio")
                continue;
            const int index = std::stoi(s.at("index"));
            SCOPED_TRACE(index);
            // ffprobe numbers streams in track order from 0, so its index also selects the trak.
            mp4_box* trak = mp4_box_get(r.root.get(), "moov/trak[%d]", index);
            ASSERT_NE(trak, nullptr);
            const auto* mdhd = Record<mp4_mdhd_box>(mp4_box_get(trak, "mdia/mdhd"));
            ASSERT_NE(mdhd, nullptr);
            // A timescale of 44100 must show up as the time base "1/44100".
            EXPECT_EQ("1/" + std::to_string(mdhd->timescale), s.at("time_base"));
            // ffprobe's audio duration leaves out the priming the edit list skips.
            const auto* elst = Record<mp4_elst_box>(mp4_box_get(trak, "edts/elst"));
            // With a first media_time of 1024, for instance, 1024 units come off the track
            // duration. Video, or a track without edits, takes off nothing.
            const int64_t skipped = s.at("codec_type") == "audio" && elst && elst->entry_count ? elst->media_time[0] : 0;
            EXPECT_EQ(std::to_string(mdhd->duration - skipped), s.at("duration_ts"));
            EXPECT_EQ(std::string(mdhd->language), s.at("tag:language"));
            const auto* stts = Record<mp4_pair_table_box>(mp4_box_get(trak, "mdia/minf/stbl/stts"));
            ASSERT_NE(stts, nullptr);
            // Each stts entry covers a run of samples with equal duration, and `first` is the
            // run's length: runs of 70 and 5 stand for 75 packets.
            uint64_t samples = 0;
            for (uint32_t i = 0; i < stts->entry_count; ++i)
                samples += stts->first[i];
            const std::vector<Fields> packets =
                Probe("-select_streams " + std::to_string(index) + " -show_entries packet=flags", file);
            EXPECT_EQ(samples, packets.size());
            if (s.at("codec_type") == "video") {
                const auto* tkhd = Record<mp4_tkhd_box>(mp4_box_get(trak, "tkhd"));
                // Track sizes are 16.16 fixed point: a width of 320 is stored as 0x01400000, and
                // the shift brings back 320.
                EXPECT_EQ(std::to_string(tkhd->width >> 16), s.at("width"));
                EXPECT_EQ(std::to_string(tkhd->height >> 16), s.at("height"));
                size_t keys = 0;
                for (const Fields& p : packets)
                    keys += p.at("flags")[0] == 'K';
                const auto* stss = Record<mp4_stss_box>(mp4_box_get(trak, "mdia/minf/stbl/stss"));
                ASSERT_NE(stss, nullptr);
                EXPECT_EQ(stss->entry_count, keys);
                // The file numbers sync samples from 1 while the reader hands them out from 0, so
                // the opening key frame is 0.
                EXPECT_EQ(stss->sample_number[0], 0u);
            }
        }
    }
}

TEST_F(BoxOracleTest, FragmentRunsAndDecodeTimesEqualThePackets)
{
    const std::string file = File("frag.mp4");
    Read r = ReadTree(ReadFile(file));
    // Track ID -> stream index through the movie's tracks.
    std::map<uint32_t, int> streamOf;
    int index = 0;
    // Following `next` also passes the siblings that are not tracks, so each name is checked and
    // only real tracks take a stream index.
    for (mp4_box* trak = mp4_box_get(r.root.get(), "moov/trak"); trak; trak = trak->next)
        if (Name(trak->type) == "trak")
            streamOf[Record<mp4_tkhd_box>(mp4_box_get(trak, "tkhd"))->track_id] = index++;
    std::map<int, std::vector<int64_t>> dts;
    for (const Fields& p : Probe("-show_entries packet=stream_index,dts", file))
        dts[std::stoi(p.at("stream_index"))].push_back(std::stoll(p.at("dts")));
    // Samples counted so far per stream, which is also the position of the next fragment's first
    // packet in `dts`.
    std::map<int, size_t> seen;
    size_t fragments = 0;
    for (mp4_box* moof = mp4_box_find(r.root.get(), mp4_code("moof")); moof; moof = moof->next) {
        if (Name(moof->type) != "moof")
            continue;
        ++fragments;
        for (const mp4_box* traf : Children(moof)) {
            if (Name(traf->type) != "traf")
                continue;
            const auto* tfhd = Record<mp4_tfhd_box>(mp4_box_get(const_cast<mp4_box*>(traf), "tfhd"));
            const auto* tfdt = Record<mp4_tfdt_box>(mp4_box_get(const_cast<mp4_box*>(traf), "tfdt"));
            ASSERT_TRUE(tfhd && tfdt);
            const int stream = streamOf.at(tfhd->track_id);
            // A reference, so the run lengths added below carry over to the next fragment. If the
            // first one held 25 video samples, the second's decode time is compared with packet
            // 25, counting from 0.
            size_t& at = seen[stream];
            ASSERT_LT(at, dts[stream].size());
            EXPECT_EQ(static_cast<int64_t>(tfdt->base_media_decode_time), dts[stream][at]) << "fragment " << fragments;
            // A track fragment may hold several runs, and all of them count towards the next
            // start.
            for (const mp4_box* run : Children(traf))
                if (Name(run->type) == "trun")
                    at += Record<mp4_trun_box>(run)->sample_count;
        }
    }
    EXPECT_GT(fragments, 2u);
    // The start times alone would not notice samples missing from the last fragment; the totals
    // do.
    for (const auto& [stream, times] : dts)
        EXPECT_EQ(seen[stream], times.size()) << "stream " << stream;
}

TEST_F(BoxOracleTest, CodecConfigurationEqualsTheAnnexBStartAndTheAacConfig)
{
    const std::string file = File("plain.mp4");
    Read r = ReadTree(ReadFile(file));
    mp4_box* avc1 = mp4_box_get(r.root.get(), "moov/trak[0]/mdia/minf/stbl/stsd/avc1");
    ASSERT_NE(avc1, nullptr);
    const auto* avcc = Record<mp4_avcc_box>(mp4_box_get(avc1, "avcC"));
    ASSERT_NE(avcc, nullptr);
    ASSERT_EQ(avcc->sps_count, 1);
    ASSERT_EQ(avcc->pps_count, 1);
    EXPECT_EQ(avcc->length_size, 4);
    // Rebuilds what the Annex B stream should contain: start code, SPS, start code, PPS, with the
    // 4-byte start codes the filter writes before parameter sets.
    std::vector<uint8_t> sets = {0, 0, 0, 1};
    sets.insert(sets.end(), avcc->sps[0], avcc->sps[0] + avcc->sps_length[0]);
    sets.insert(sets.end(), {0, 0, 0, 1});
    sets.insert(sets.end(), avcc->pps[0], avcc->pps[0] + avcc->pps_length[0]);
    const std::string annexB = (dir->path() / "out.h264").string();
    Sh("ffmpeg -nostdin -v error -y -i '" + file + "' -map 0:v -c:v copy -bsf:v h264_mp4toannexb -f h264 '" + annexB
        + "'");
    const std::vector<uint8_t> stream = ReadFile(annexB);
    // The filter puts the sets in front of the first key frame's slice (after
    // the encoder's SEI of that packet).
    const auto found = std::search(stream.begin(), stream.end(), sets.begin(), sets.end());
    ASSERT_NE(found, stream.end());
    const uint8_t idr[] = {0, 0, 0, 1, 0x65};
    const auto slice = std::search(stream.begin(), stream.end(), idr, idr + 5);
    EXPECT_LT(found, slice) << "the sets come before the first slice";
    // The first five bytes are the start code and the SPS header byte. std::search returns the end
    // of its range, here `found`, when they do not occur.
    EXPECT_EQ(std::search(stream.begin(), found, sets.begin(), sets.begin() + 5), found)
        << "no SPS before them";

    mp4_box* mp4a = mp4_box_get(r.root.get(), "moov/trak[1]/mdia/minf/stbl/stsd/mp4a");
    ASSERT_NE(mp4a, nullptr);
    EXPECT_EQ(Record<mp4_audio_entry_box>(mp4a)->sample_rate_integer, 44100);
    const auto* esds = Record<mp4_esds_box>(mp4_box_get(mp4a, "esds"));
    ASSERT_TRUE(esds && esds->decoder_config);
    const std::vector<Fields> audio = Probe("-select_streams a -show_entries stream=extradata_size", file);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(std::to_string(esds->decoder_config->decoder_specific_info_length), audio[0].at("extradata_size"));
    ASSERT_GE(esds->decoder_config->decoder_specific_info_length, 2u);
    // 0x12 0x10 reads as the bits 00010 0100 0010 000: object type 2 (AAC-LC), frequency index 4
    // (44,100 Hz) and 2 channels, as the encoder was told.
    EXPECT_EQ(esds->decoder_config->decoder_specific_info[0], 0x12);
    EXPECT_EQ(esds->decoder_config->decoder_specific_info[1], 0x10);
}

TEST_F(BoxOracleTest, TitleAndChaptersEqualFfprobe)
{
    const std::string file = File("plain.mp4");
    Read r = ReadTree(ReadFile(file));
    mp4_box* ilst = mp4_box_get(r.root.get(), "moov/udta/meta/ilst");
    ASSERT_NE(ilst, nullptr);
    // The path is a format string, so the name goes in as an argument. The hex escape ends at 'n',
    // which is not a hex digit, leaving the four bytes A9 'n' 'a' 'm'.
    const auto* title = Record<mp4_text_box>(mp4_box_get(ilst, "%s", "\xA9nam"));
    ASSERT_TRUE(title && title->text);
    EXPECT_STREQ(title->text, "Box Title");
    const auto* chpl = Record<mp4_chpl_box>(mp4_box_get(r.root.get(), "moov/udta/chpl"));
    ASSERT_NE(chpl, nullptr);
    const std::vector<Fields> chapters = Probe("-show_chapters", file);
    // Stops on a difference, because the loop indexes both lists with one counter.
    ASSERT_EQ(chpl->chapter_count, chapters.size());
    for (size_t i = 0; i < chapters.size(); ++i) {
        EXPECT_STREQ(chpl->chapters[i].name, chapters[i].at("tag:title").c_str());
        // Start times in 100 ns units against ffprobe's seconds.
        EXPECT_NEAR(chpl->chapters[i].start_time / 1e7, std::stod(chapters[i].at("start_time")), 1e-3);
    }
}

} // namespace
