// Packet-at-a-time MPEG-2 transport stream demultiplexer. Each 188-byte packet
// is handed over on its own; the demuxer follows the PAT and PMT, keeps a table
// of at most kTsMaxStreams elementary streams and reports, per packet, where
// that packet's elementary-stream bytes lie together with the timestamps of the
// PES packet they belong to. It copies no payload and does not reassemble PES
// packets: AccessUnitAssembler and AdtsReader do that from the pieces.
//
// Only one-packet PAT and PMT sections are read. A PAT or PMT that differs
// from the one kept marks the tables as changed, and the next packet starts
// from empty tables. Not thread-safe: one demuxer per processing loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanti::urlplayback {

constexpr size_t kTsPacketSize = 188;
constexpr int kTsMaxStreams = 8;

// Results of TsDemuxer::ReadPacket.
constexpr int kTsPacketConsumed = 0;   // tables, padding, unknown PIDs, rejected headers or tables
constexpr int kTsPacketPayload = 1;    // the packet carried elementary-stream bytes
constexpr int kTsPesHeaderRejected = 2; // the PES header at a unit start was refused (or no demuxer)

// Codec ids of the stream table, from the PMT stream type; 0 is never kept.
constexpr int kTsCodecAac = 5;
constexpr int kTsCodecH264 = 14;

constexpr int kTsMediaUnknown = 0;
constexpr int kTsMediaAudio = 1;
constexpr int kTsMediaVideo = 2;

// Codec id of a PMT stream type (0 when the demuxer does not keep it), and the
// media kind of a codec id.
int TsCodecIdForStreamType(uint8_t streamType);
int TsMediaKindForCodec(int codecId);

// One packet's result; ReadPacket zeroes it first. For kTsPacketConsumed only
// the table flags, unit start, continuity counter, PES payload length, PCR and
// the has-audio/has-video flags are filled.
struct TsPacketInfo {
    double pts;              // seconds, of the PES the payload belongs to; -1.0 when absent
    double dts;              // seconds; -1.0 when absent
    double pcr;              // seconds, when this packet's adaptation field carries one
    int payloadOffset;       // of the elementary-stream bytes inside the packet
    int payloadLength;
    int mediaKind;           // kTsMedia*
    int codecId;
    int streamIndex;         // in the stream table
    int pid;
    int programIndex;
    uint8_t continuityCounter;
    uint8_t unitStart;
    uint8_t patSeen;
    uint8_t pmtSeen;
    int pesPayloadLength;    // PES_packet_length - header_data_length - 3; 0 for an unbounded PES
    uint8_t hasVideo;        // the stream table holds a video stream
    uint8_t hasAudio;        // ... an audio stream
};

class TsDemuxer {
public:
    // Null when memory runs out. Release with Destroy.
    static TsDemuxer* Create();
    // Accepts null.
    static void Destroy(TsDemuxer* demuxer);

    // Reads one packet (the first kTsPacketSize of `length` bytes; shorter
    // input is consumed as malformed) and fills `info`. Returns
    // kTsPacketPayload, kTsPacketConsumed or kTsPesHeaderRejected; a null
    // demuxer gives kTsPesHeaderRejected. A malformed packet never leaves the
    // demuxer unusable for the next one.
    [[nodiscard]] static int ReadPacket(TsDemuxer* demuxer, const uint8_t* packet, size_t length, TsPacketInfo* info);

    // The current stream table's size (at most kTsMaxStreams).
    int StreamCount() const { return static_cast<int>(streams_.size()); }

private:
    struct EsEntry {
        uint8_t streamType = 0;
        uint16_t pid = 0;
        std::vector<uint8_t> descriptors;
    };
    struct Program {
        int index = 0;
        uint16_t programNumber = 0;
        uint16_t pmtPid = 0;
        bool pmtRead = false;
        int pmtSectionLength = 0;
        uint8_t pmtVersion = 0;
        uint16_t pcrPid = 0;
        std::vector<uint8_t> programInfo;
        std::vector<EsEntry> streams;
    };
    struct Stream {
        uint16_t pid = 0;
        int codecId = 0;
        int programIndex = 0;
    };
    struct PesSlot {
        double pts = -1.0;
        double dts = -1.0;
        bool started = false;
    };

    TsDemuxer() = default;

    int Read(const uint8_t* packet, size_t length, TsPacketInfo* info);
    void ApplyTableChanges();
    void ReadPat(const uint8_t* packet, size_t offset);
    void ReadPmt(Program& program, const uint8_t* packet, size_t offset);
    void AddStreamsOf(const Program& program);
    int FindStream(int pid) const;
    Program* FindProgramByPmtPid(int pid);
    void FillMediaFlags(TsPacketInfo* info) const;

    bool patChanged_ = false;
    bool pmtChanged_ = false;
    bool patPresent_ = false;
    int patSectionLength_ = 0;
    uint16_t transportStreamId_ = 0;
    uint8_t patVersion_ = 0;
    std::vector<Program> programs_;
    std::vector<Stream> streams_; // at most kTsMaxStreams
    PesSlot slots_[kTsMaxStreams];
};

} // namespace orvanti::urlplayback
