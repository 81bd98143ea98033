/*
 * Turns downloaded segments into frames for the output. ProcessSegment detects the container,
 * routes transport stream payloads by codec, and passes them to the access unit assembler or the
 * ADTS reader, which are created on first use and live on across segments. Codec setup is shared
 * under a lock and goes out ahead of the frames that depend on it. Positions go into the shared
 * atomic clock, in playlist time once a stream turns out to run on a clock of its own.
 */
#include "libs/airplay/urlplayback/HlsStreamProcessor.h"

#include <cstdio>
#include <cstring>

#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace ts = urlplayback;

namespace {

// Timestamps more than this beyond the segment's end are on a clock of their own.
constexpr double kOwnClockSlack = 5.0;

// Reads two bytes, so the caller checks the length. The accepted values are the 12-bit sync word
// with layer 0, for either MPEG version, with or without a CRC.
bool IsAdtsSync(const uint8_t* p)
{
    return p[0] == 0xFF && (p[1] == 0xF0 || p[1] == 0xF1 || p[1] == 0xF8 || p[1] == 0xF9);
}

} // namespace

HlsContainer FindHlsContainer(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // One 0x47 proves little, as the value also occurs inside payloads, so a second one has to
        // follow a packet later. At least 189 bytes are therefore needed for a match.
        if (data[i] == 0x47 && i + ts::kTsPacketSize < length && data[i + ts::kTsPacketSize] == 0x47)
            return HlsContainer::kTransportStream;
        if (i + 3 <= length && std::memcmp(data + i, "ID3", 3) == 0)
            return HlsContainer::kPackedAudio;
        if (i + 2 <= length && IsAdtsSync(data + i))
            return HlsContainer::kPackedAudio;
    }
    return HlsContainer::kOther;
}

HlsStreamProcessor::HlsStreamProcessor(Role role, HlsFrameOutput* output, HlsPlaybackClock* clock,
                                       HlsCodecSetup* codecs, bool hasVideo)
    : role_(role)
    , output_(output)
    , clock_(clock)
    , codecs_(codecs)
    , hasVideo_(hasVideo)
{
}

HlsStreamProcessor::~HlsStreamProcessor()
{
    ts::TsDemuxer::Destroy(demuxer_);
}

void HlsStreamProcessor::ProcessSegment(const uint8_t* data, size_t length, double startTime, double duration)
{
    // Kept for PlaylistTime, which compares the frame times of this segment with its place in the
    // playlist.
    segmentStart_ = startTime;
    segmentDuration_ = duration;
    const HlsContainer container = FindHlsContainer(data, length);
    if (container == HlsContainer::kPackedAudio) {
        if (role_ != Role::kAudio)
            return;
        // Packed audio has no PES layer, so -1.0 stands in for the PES time.
        HandleAudio(data, length, -1.0);
        ReportCounters();
        return;
    }
    if (container != HlsContainer::kTransportStream)
        return;
    // Kept for later segments until the destructor. If creation fails, this segment is dropped and
    // the next one tries again.
    if (!demuxer_ && !(demuxer_ = ts::TsDemuxer::Create()))
        return;
    size_t at = 0;
    while (at + ts::kTsPacketSize <= length) {
        // Out of step, the loop moves on byte by byte until it meets a sync byte. A tail shorter
        // than a packet is left unread.
        if (data[at] != 0x47) {
            ++at;
            continue;
        }
        ts::TsPacketInfo info;
        const int read = ts::TsDemuxer::ReadPacket(demuxer_, data + at, ts::kTsPacketSize, &info);
        at += ts::kTsPacketSize;
        if (read != ts::kTsPacketPayload || info.payloadLength <= 0)
            continue;
        // The position has already moved past the packet, so one packet size is taken off before
        // the payload offset is added.
        const uint8_t* payload = data + at - ts::kTsPacketSize + info.payloadOffset;
        const auto payloadLength = static_cast<size_t>(info.payloadLength);
        const bool h264 = info.codecId == ts::kTsCodecH264;
        const bool aac = info.codecId == ts::kTsCodecAac;
        if ((role_ == Role::kVideo && aac) || (role_ == Role::kAudio && h264)) {
            // Once per thread: the condition holds for every packet of the stream.
            if (!wrongCodecLogged_)
                std::fputs(role_ == Role::kVideo
                               ? "Error: VHLS Thread Got AAC Data !! Need To Verify This Condition\n"
                               : "Alt stream Error\n",
                           stdout);
            wrongCodecLogged_ = true;
            continue;
        }
        if (h264)
            HandleVideo(payload, payloadLength, info.pts);
        else if (aac)
            HandleAudio(payload, payloadLength, info.pts);
    }
    ReportCounters();
}

// Returns -1.0 while the stream's own times are used. The first time beyond the segment's end plus
// the slack fixes the base for the rest of this object's life. For a segment at 0 lasting 10 s, 15
// changes nothing, but 100 sets the base, and a later 102 becomes 2.
double HlsStreamProcessor::PlaylistTime(double pts)
{
    if (role_ == Role::kProcess)
        return -1.0;
    if (!rebased_ && pts > segmentStart_ + segmentDuration_ + kOwnClockSlack) {
        rebased_ = true;
        base_ = pts;
        offset_ = segmentStart_ == 0.0 ? 0.0 : segmentStart_ - segmentDuration_;
    }
    return rebased_ ? pts - base_ + offset_ : -1.0;
}

void HlsStreamProcessor::HandleVideo(const uint8_t* payload, size_t length, double pts)
{
    if (!assembler_)
        assembler_ = std::make_unique<ts::AccessUnitAssembler>();
    ts::AccessUnit unit;
    // The first call takes the bytes; the following ones collect the units already inside.
    for (int more = assembler_->Add(payload, length, pts, &unit); more == 1;
         more = assembler_->Add(nullptr, 0, pts, &unit)) {
        DeliverUnit(unit);
        // A fresh unit goes into the next call, so nothing of the delivered one carries over.
        unit = ts::AccessUnit();
    }
}

void HlsStreamProcessor::DeliverUnit(const ts::AccessUnit& unit)
{
    // While a seek is pending, units are dropped up to the next key unit, because decoding cannot
    // start at one that refers to earlier pictures. That key unit clears the request and is itself
    // delivered.
    if (clock_->pendingSeek.load() >= 0.0) {
        if (!unit.key)
            return;
        clock_->pendingSeek.store(-1.0);
    }
    const bool haveSets = assembler_->SpsLength() > 0 && assembler_->PpsLength() > 0;
    // Sent outside the lock: a send may wait for a free buffer.
    uint8_t firstSets[HlsCodecSetup::kParameterSetCapacity];
    size_t firstSetsLength = 0;
    {
        std::lock_guard<std::mutex> lock(codecs_->lock);
        const bool sent = codecs_->parameterSetsLength > 0;
        // A decoder can do nothing without parameter sets, so units are dropped until some are
        // stored or found in the stream.
        if (!sent && !haveSets)
            return;
        if (haveSets) {
            const size_t total = assembler_->SpsLength() + assembler_->PpsLength();
            // Sets that do not fit leave the stored ones as they were; with none stored, the unit
            // is dropped just below.
            if (total <= HlsCodecSetup::kParameterSetCapacity) {
                std::memcpy(codecs_->parameterSets, assembler_->Sps(), assembler_->SpsLength());
                std::memcpy(codecs_->parameterSets + assembler_->SpsLength(), assembler_->Pps(),
                            assembler_->PpsLength());
                codecs_->parameterSetsLength = total;
            }
            if (codecs_->parameterSetsLength == 0)
                return;
            // Just the step from no stored sets to some makes a copy for sending. The local copy
            // is needed because the shared one may change once the lock is released.
            if (!sent) {
                firstSetsLength = codecs_->parameterSetsLength;
                std::memcpy(firstSets, codecs_->parameterSets, firstSetsLength);
            }
        }
    }
    if (firstSetsLength > 0)
        (void)output_->SendVideo(firstSets, firstSetsLength, 0.0, ENUM_INTERFACE_DATA_H264_CONFIG_DATA);
    const double playlistTime = PlaylistTime(unit.time);
    // Without a playlist time the unit's own time serves as the position.
    const double position = playlistTime >= 0.0 ? playlistTime : unit.time;
    clock_->lastPosition.store(position);
    clock_->videoTime.store(position);
    (void)output_->SendVideo(unit.data.get(), unit.length, unit.time, ENUM_INTERFACE_DATA_H264, playlistTime);
}

void HlsStreamProcessor::HandleAudio(const uint8_t* payload, size_t length, double pts)
{
    if (!adts_)
        adts_ = std::make_unique<ts::AdtsReader>();
    // The reader takes its input from this structure and returns the frame in it, so these fields
    // are set before the loop drains it.
    frame_.input = payload;
    frame_.inputLength = length;
    frame_.pesTime = pts;
    while (adts_->Next(&frame_) == ts::kAdtsFrameReady) {
        bool firstFrame = false;
        uint8_t config[2];
        {
            std::lock_guard<std::mutex> lock(codecs_->lock);
            if (codecs_->audioConfigLength == 0) {
                const ts::AdtsHeader& h = adts_->LastHeader();
                // Packs the two-byte AudioSpecificConfig: five bits of object type, fixed at 2
                // (AAC LC), four of frequency index, four of channels. Index 4 with 2 channels
                // gives 0x12 0x10.
                codecs_->audioConfig[0] = static_cast<uint8_t>(0x10 | (h.samplingFrequencyIndex >> 1));
                codecs_->audioConfig[1] =
                    static_cast<uint8_t>((((h.samplingFrequencyIndex & 1) << 4) | h.channelConfiguration) << 3);
                codecs_->audioConfigLength = 2;
                firstFrame = true;
            }
            std::memcpy(config, codecs_->audioConfig, 2);
        }
        if (firstFrame)
            (void)output_->SendAudio(config, 2, 0.0, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA);
        const double playlistTime = PlaylistTime(frame_.time);
        const double position = playlistTime >= 0.0 ? playlistTime : frame_.time;
        clock_->audioTime.store(position);
        // With video present, DeliverUnit sets the last position, and audio must not overwrite it.
        if (!hasVideo_)
            clock_->lastPosition.store(position);
        (void)output_->SendAudio(frame_.payload.get(), frame_.payloadLength, frame_.time, ENUM_INTERFACE_DATA_AAC,
                                 playlistTime);
    }
}

// The overflow messages appear once per object, when a count first leaves zero. The timestamp
// message appears whenever its count has grown since the last report, and shows just the latest
// bad value.
void HlsStreamProcessor::ReportCounters()
{
    if (assembler_ && assembler_->Overflows() > 0 && assemblerOverflowsLogged_ == 0)
        MF_LOG() << "access unit longer than the assembler's buffer; resynchronised";
    if (assembler_)
        assemblerOverflowsLogged_ = assembler_->Overflows();
    if (adts_ && adts_->Overflows() > 0 && adtsOverflowsLogged_ == 0)
        MF_LOG() << "ADTS reader resynchronised after its buffer filled";
    if (adts_)
        adtsOverflowsLogged_ = adts_->Overflows();
    if (adts_ && adts_->InvalidTimestamps() > invalidTimestampsLogged_) {
        std::printf("Invalid HLS ID3 audio timestamp %lld\n", static_cast<long long>(adts_->LastInvalidTimestamp()));
        invalidTimestampsLogged_ = adts_->InvalidTimestamps();
    }
}

} // namespace orvanti::pelorus::sdk
