// MP4 files made by the ffmpeg command line in a private folder, ffprobe's
// view of them as the oracle, and a read callback that serves a file from
// memory.
#pragma once

#include "libs/airplay/urlplayback/mp4/Mp4Demuxer.h"
#include "tests/libs/mediaframework/h264testsupport.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mp4test {

using h264test::ReadFile;
using h264test::Run;
using h264test::TempDir;

// 15 s of 320x240 at 25 fps (libx264 with B-frames, one key frame every
// 250 frames) with stereo AAC at 44.1 kHz; `extra` goes before the output.
inline std::string MakeMovie(const TempDir& dir, const std::string& name, const std::string& extra,
                             const std::string& audioInput = "-f lavfi -i sine=frequency=440:sample_rate=44100",
                             const std::string& video = "-c:v libx264 -bf 2 -g 250 -keyint_min 250 -sc_threshold 0 "
                                                        "-pix_fmt yuv420p")
{
    const std::string out = (dir.path() / (name + ".mp4")).string();
    int status = 0;
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 " + audioInput + " -t 15 " + video +
            " -c:a aac -ac 2 -b:a 64k " + extra + " '" + out + "' 2>&1",
        &status);
    return status == 0 ? out : std::string();
}

// One line of ffprobe's compact output as key/value pairs.
using Fields = std::map<std::string, std::string>;

inline std::vector<Fields> Probe(const std::string& arguments, const std::string& file)
{
    std::vector<Fields> rows;
    std::istringstream lines(Run("ffprobe -v error " + arguments + " -of compact=p=0 '" + file + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        Fields row;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            auto eq = part.find('=');
            if (eq != std::string::npos)
                row[part.substr(0, eq)] = part.substr(eq + 1);
        }
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

// The codec extradata of each stream, from ffprobe's hex dump.
inline std::vector<std::vector<uint8_t>> ProbeExtradata(const std::string& file)
{
    std::vector<std::vector<uint8_t>> all;
    std::istringstream lines(Run("ffprobe -v error -show_streams -show_data '" + file + "' 2>/dev/null"));
    std::string line;
    bool inData = false;
    while (std::getline(lines, line)) {
        if (line == "[STREAM]")
            all.emplace_back();
        if (line.rfind("extradata=", 0) == 0) {
            inData = true;
            continue;
        }
        if (!inData || line.size() < 10 || line[8] != ':') {
            inData = false;
            continue;
        }
        // "00000000: 0164 000d ...  text": hex groups between the colon and two spaces.
        std::string hex = line.substr(10, line.find("  ", 10) - 10);
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            all.back().push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return all;
}

// Packets in file order: stream, size, position and time in microseconds.
struct ProbePacket {
    uint32_t stream;
    uint32_t size;
    uint64_t pos;
    int64_t time;
};

inline std::vector<ProbePacket> ProbePackets(const std::string& file, bool ignoreEditList)
{
    std::vector<ProbePacket> packets;
    for (const Fields& f : Probe(std::string(ignoreEditList ? "-ignore_editlist 1 " : "") +
                                     "-show_entries packet=stream_index,pts_time,size,pos",
                                 file)) {
        double seconds = std::stod(f.at("pts_time"));
        packets.push_back({uint32_t(std::stoul(f.at("stream_index"))), uint32_t(std::stoul(f.at("size"))),
                           std::stoull(f.at("pos")), int64_t(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5))});
    }
    std::sort(packets.begin(), packets.end(), [](const ProbePacket& a, const ProbePacket& b) { return a.pos < b.pos; });
    return packets;
}

// Serves one file from memory and records the callbacks in their order.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    std::vector<std::string> events;
    uint64_t moovOffset = 0, mdatOffset = 0;

    orvanti::urlplayback::Mp4DemuxerCallbacks Callbacks()
    {
        orvanti::urlplayback::Mp4DemuxerCallbacks c;
        c.context = this;
        c.size = [](void* ctx) { return int64_t(static_cast<MemoryFile*>(ctx)->bytes.size()); };
        c.read = [](void* dst, size_t length, uint64_t offset, void* ctx) {
            auto* self = static_cast<MemoryFile*>(ctx);
            if (offset > self->bytes.size() || length > self->bytes.size() - offset)
                return -1;
            std::memcpy(dst, self->bytes.data() + offset, length);
            return 0;
        };
        c.movieBoxFound = [](uint64_t offset, uint64_t, void* ctx) {
            static_cast<MemoryFile*>(ctx)->events.push_back("moov");
            static_cast<MemoryFile*>(ctx)->moovOffset = offset;
        };
        c.mediaDataFound = [](uint64_t offset, uint64_t, void* ctx) {
            static_cast<MemoryFile*>(ctx)->events.push_back("mdat");
            static_cast<MemoryFile*>(ctx)->mdatOffset = offset;
        };
        return c;
    }
};

// Offset of the `nth` box of `type` (its size field), or npos.
inline size_t FindBox(const std::vector<uint8_t>& bytes, const char* type, int nth = 0)
{
    for (size_t at = 4; at + 4 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, type, 4) == 0 && nth-- == 0)
            return at - 4;
    }
    return std::string::npos;
}

inline void PutBe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

} // namespace mp4test
