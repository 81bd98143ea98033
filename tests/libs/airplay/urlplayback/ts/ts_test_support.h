// Transport streams and raw H.264/ADTS files made by the ffmpeg command line,
// ffprobe's view of them, and the demultiplexer-plus-reassembly chain the
// players run over them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "libs/airplay/urlplayback/ts/AccessUnitAssembler.h"
#include "libs/airplay/urlplayback/ts/AdtsReader.h"
#include "libs/airplay/urlplayback/ts/TsDemuxer.h"
#include "tests/libs/mediaframework/h264testsupport.h"

namespace tstest {

using h264test::ReadFile;
using h264test::Run;
using h264test::TempDir;
using namespace orvanti::urlplayback;

using Bytes = std::vector<uint8_t>;

inline Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Runs ffmpeg with `args` (inputs, codecs, output); true when it succeeded.
inline bool Ffmpeg(const std::string& args)
{
    int status = -1;
    const std::string out = Run("ffmpeg -nostdin -v error -y " + args + " 2>&1", &status);
    return status == 0 && out.empty();
}

struct ProbePacket {
    int stream = -1;
    double pts = -1.0;
    bool key = false;
};

// ffprobe's packets in file order.
inline std::vector<ProbePacket> ProbePackets(const std::filesystem::path& file)
{
    std::vector<ProbePacket> packets;
    std::istringstream in(Run("ffprobe -v error -show_packets -show_entries packet=stream_index,pts_time,flags -of csv " +
                              file.string()));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("packet,", 0) != 0)
            continue;
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string f; std::getline(row, f, ',');)
            fields.push_back(f);
        if (fields.size() < 4)
            continue;
        ProbePacket p;
        p.stream = std::atoi(fields[1].c_str());
        p.pts = fields[2] == "N/A" ? -1.0 : std::atof(fields[2].c_str());
        p.key = fields[3].find('K') != std::string::npos;
        packets.push_back(p);
    }
    return packets;
}

// ffprobe's stream index of each PID.
inline std::map<int, int> ProbePids(const std::filesystem::path& file)
{
    std::map<int, int> pids;
    std::istringstream in(Run("ffprobe -v error -show_entries stream=index,id -of csv=p=0 " + file.string()));
    for (std::string line; std::getline(in, line);) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos)
            pids[static_cast<int>(std::strtol(line.c_str() + comma + 1, nullptr, 0))] = std::atoi(line.c_str());
    }
    return pids;
}

// Frames ffprobe decodes from a file (first stream).
inline int ProbeFrameCount(const std::filesystem::path& file)
{
    return std::atoi(Run("ffprobe -v error -count_frames -select_streams 0 -show_entries stream=nb_read_frames "
                         "-of csv=p=0 " +
                         file.string())
                         .c_str());
}

// ffmpeg's transport-stream muxer puts an access unit delimiter at the start
// of every H.264 PES, whatever the input holds. This takes it out again: the
// six delimiter bytes after the PES header become adaptation-field stuffing.
inline std::vector<uint8_t> StripDelimiters(std::vector<uint8_t> ts, int videoPid)
{
    static const uint8_t kDelimiter[5] = {0, 0, 0, 1, 9};
    constexpr size_t kAud = 6;
    for (size_t at = 0; at + kTsPacketSize <= ts.size(); at += kTsPacketSize) {
        uint8_t* p = ts.data() + at;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (pid != videoPid || !(p[1] & 0x40) || !(p[3] & 0x10))
            continue;
        const bool hasAdaptation = (p[3] & 0x20) != 0;
        const size_t adaptation = hasAdaptation ? 1 + p[4] : 0;
        const size_t pes = 4 + adaptation;
        const size_t payload = pes + 9 + p[pes + 8];
        if (payload + kAud > kTsPacketSize || std::memcmp(p + payload, kDelimiter, 5) != 0)
            continue;
        const size_t pesLength = (p[pes + 4] << 8) | p[pes + 5];
        if (pesLength != 0) {
            p[pes + 4] = static_cast<uint8_t>((pesLength - kAud) >> 8);
            p[pes + 5] = static_cast<uint8_t>(pesLength - kAud);
        }
        // Shift the PES header up over the delimiter, then widen the adaptation field.
        std::memmove(p + pes + kAud, p + pes, payload - pes);
        if (!hasAdaptation) {
            p[3] |= 0x20;
            p[4] = kAud - 1;
            p[5] = 0x00;
            std::memset(p + 6, 0xFF, kAud - 2);
        } else if (p[4] == 0) {
            p[4] = kAud;
            p[5] = 0x00;
            std::memset(p + 6, 0xFF, kAud - 1);
        } else {
            std::memset(p + 4 + adaptation, 0xFF, kAud);
            p[4] = static_cast<uint8_t>(p[4] + kAud);
        }
    }
    return ts;
}

struct Unit {
    std::vector<uint8_t> bytes;
    bool key = false;
    double time = -1.0;
};

struct StreamOutput {
    int codecId = 0;
    std::vector<Unit> units; // access units or raw AAC frames
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    uint64_t overflows = 0;
};

inline Unit TakeUnit(const AccessUnit& au)
{
    return Unit{std::vector<uint8_t>(au.data.get(), au.data.get() + au.length), au.key, au.time};
}

// Everything the demultiplexer reports for a transport stream, reassembled
// per PID. Each packet is handed over in a heap block of exactly its size.
struct DemuxResult {
    std::map<int, StreamOutput> byPid;
    int payloadPackets = 0;
    int rejected = 0;
    bool sawVideo = false;
    bool sawAudio = false;
};

inline DemuxResult DemuxAndAssemble(const std::vector<uint8_t>& ts)
{
    DemuxResult result;
    TsDemuxer* demuxer = TsDemuxer::Create();
    std::map<int, AccessUnitAssembler> assemblers;
    std::map<int, AdtsReader> readers;
    std::map<int, AdtsFrame> frames;
    for (size_t at = 0; at + kTsPacketSize <= ts.size(); at += kTsPacketSize) {
        const std::vector<uint8_t> packet(ts.begin() + static_cast<long>(at),
                                          ts.begin() + static_cast<long>(at + kTsPacketSize));
        TsPacketInfo info;
        const int rc = TsDemuxer::ReadPacket(demuxer, packet.data(), packet.size(), &info);
        result.sawVideo = result.sawVideo || info.hasVideo;
        result.sawAudio = result.sawAudio || info.hasAudio;
        if (rc == kTsPesHeaderRejected)
            ++result.rejected;
        if (rc != kTsPacketPayload)
            continue;
        ++result.payloadPackets;
        StreamOutput& out = result.byPid[info.pid];
        out.codecId = info.codecId;
        const uint8_t* payload = packet.data() + info.payloadOffset;
        if (info.codecId == kTsCodecH264) {
            AccessUnitAssembler& assembler = assemblers[info.pid];
            AccessUnit au;
            if (assembler.Add(payload, static_cast<size_t>(info.payloadLength), info.pts, &au) == 1)
                out.units.push_back(TakeUnit(au));
            out.sps.assign(assembler.Sps(), assembler.Sps() + assembler.SpsLength());
            out.pps.assign(assembler.Pps(), assembler.Pps() + assembler.PpsLength());
            out.overflows = assembler.Overflows();
        } else if (info.codecId == kTsCodecAac) {
            AdtsFrame& frame = frames[info.pid];
            frame.input = payload;
            frame.inputLength = static_cast<size_t>(info.payloadLength);
            frame.pesTime = info.pts;
            while (readers[info.pid].Next(&frame) == kAdtsFrameReady) {
                out.units.push_back(
                    Unit{std::vector<uint8_t>(frame.payload.get(), frame.payload.get() + frame.payloadLength), true,
                         frame.time});
            }
        }
    }
    TsDemuxer::Destroy(demuxer);
    return result;
}

// The parameter sets and then every access unit: what a decoder is given.
inline std::vector<uint8_t> Concatenate(const StreamOutput& video)
{
    std::vector<uint8_t> all(video.sps);
    all.insert(all.end(), video.pps.begin(), video.pps.end());
    for (const Unit& u : video.units)
        all.insert(all.end(), u.bytes.begin(), u.bytes.end());
    return all;
}

// ffmpeg's error output when decoding `bytes` as raw H.264 (empty when clean).
inline std::string DecodeErrors(const TempDir& dir, const std::vector<uint8_t>& bytes, const std::string& name)
{
    const auto file = dir.path() / name;
    {
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    int status = -1;
    std::string out = Run("ffmpeg -nostdin -v error -f h264 -i " + file.string() + " -f null - 2>&1", &status);
    if (status != 0)
        out += "\nffmpeg exit status " + std::to_string(status);
    return out;
}

} // namespace tstest
