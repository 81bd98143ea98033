/*
 * Parses one transport packet per call and reports where its elementary-stream bytes lie and which
 * timestamps apply to them. Read sends packets on the PAT PID to ReadPat and those on a known PMT
 * PID to ReadPmt, which fills the stream table through AddStreamsOf; other packets count only if
 * their PID is in that table. A stream therefore becomes visible after a PAT and then its PMT have
 * been read. streams_ and slots_ share one index, and a slot carries the PES timestamps from the
 * packet that starts a unit to those that continue it. Table changes are merely flagged while
 * parsing and take effect at the start of the next call.
 */
#include "libs/airplay/urlplayback/ts/TsDemuxer.h"

#include <cstring>
#include <new>

#include "libs/airplay/urlplayback/ts/TsByteReader.h"

namespace orvanti::urlplayback {

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr int kPatPid = 0x0000;
constexpr int kNullPid = 0x1FFF;
constexpr uint8_t kPatTableId = 0x00;
constexpr uint8_t kPmtTableId = 0x02;
constexpr size_t kHeaderBytes = 4;
// 4 header bytes, the length byte and 182 more make 187, which leaves at least one payload byte;
// without payload 183 fills the packet to 188.
constexpr size_t kMaxAdaptationWithPayload = 182;
constexpr size_t kMaxAdaptationAlone = 183;
constexpr size_t kPesFixedHeaderBytes = 9;
constexpr int kMaxEsInfoLength = 1022;
constexpr size_t kCrcBytes = 4;
constexpr double kPtsClock = 90000.0;
constexpr double kPcrClock = 27000000.0;

bool SkippedPid(int pid)
{
    return pid == 0x0001 || pid == 0x0002 || pid == kNullPid;
}

bool AcceptedStreamId(uint8_t id)
{
    // Audio is 0xC0 to 0xDF and video 0xE0 to 0xEF. Ids outside these ranges, such as padding at
    // 0xBE, are refused, as their packets lack the optional header parsed in Read.
    return (id >= 0xC0 && id <= 0xEF) || id == 0xBD || (id >= 0xFA && id <= 0xFE);
}

// 33-bit timestamp of a PTS or DTS field, marker bits dropped.
uint64_t ReadTimestamp(const TsByteReader& r, size_t at)
{
    // The field holds 3, 15 and 15 bits, each group followed by a marker bit. Bytes 21 00 37 77 41
    // give 0, 27 and 15264, so 27 * 32768 + 15264 = 900000, or 10 seconds at 90 kHz.
    return (uint64_t{(r.U8(at) >> 1) & 0x07u} << 30) | (uint64_t{r.Be16(at + 1)} >> 1 << 15) |
           (uint64_t{r.Be16(at + 3)} >> 1);
}

// Offset of a section's table id after the pointer field at `offset`, or 0
// when the pointer field leads outside the packet.
size_t SectionStart(const TsByteReader& r, size_t offset)
{
    if (!r.Fits(offset, 1))
        return 0;
    // At least one past `offset`, so a real position can't be mistaken for the 0 that reports
    // failure.
    const size_t start = offset + 1 + r.U8(offset);
    return r.Fits(start, 1) ? start : 0;
}

} // namespace

// The numbering matters: ids below 10 count as audio and those above 10 as video, here and in
// FillMediaFlags. A new type needs an id on the right side, and 0 keeps a stream out of the table.
int TsCodecIdForStreamType(uint8_t streamType)
{
    switch (streamType) {
    case 0x01: return 11;
    case 0x02: return 12;
    case 0x03: return 2;
    case 0x04: return 3;
    case 0x0F:
    case 0x11: return kTsCodecAac;
    case 0x10: return 13;
    case 0x1A:
    case 0x1B: return kTsCodecH264;
    case 0x81: return 9;
    case 0x83: return 4;
    default: return 0;
    }
}

int TsMediaKindForCodec(int codecId)
{
    if (codecId < 10)
        return kTsMediaAudio;
    return codecId == 10 ? kTsMediaUnknown : kTsMediaVideo;
}

TsDemuxer* TsDemuxer::Create()
{
    return new (std::nothrow) TsDemuxer();
}

void TsDemuxer::Destroy(TsDemuxer* demuxer)
{
    delete demuxer;
}

int TsDemuxer::ReadPacket(TsDemuxer* demuxer, const uint8_t* packet, size_t length, TsPacketInfo* info)
{
    if (!info)
        return kTsPacketConsumed;
    // Fields that Read doesn't reach stay 0, the timestamps too, so a pts of 0 means something
    // only with kTsPacketPayload.
    std::memset(info, 0, sizeof(*info));
    if (!demuxer)
        return kTsPesHeaderRejected;
    const int result = demuxer->Read(packet, length, info);
    // Runs whatever the result was, so the flags describe the stream table even for a packet that
    // was refused.
    demuxer->FillMediaFlags(info);
    return result;
}

void TsDemuxer::ApplyTableChanges()
{
    if (!patChanged_ && !pmtChanged_)
        return;
    // Stream indexes start again from 0 after this, and the cleared slots hold back payload until
    // a new unit starts.
    streams_.clear();
    for (PesSlot& slot : slots_)
        slot = PesSlot();
    if (patChanged_) {
        patPresent_ = false;
        programs_.clear();
    }
    if (pmtChanged_) {
        // Dropping the programs makes the next PAT differ, which resets the rest.
        programs_.clear();
    }
    patChanged_ = false;
    pmtChanged_ = false;
}

int TsDemuxer::Read(const uint8_t* packet, size_t length, TsPacketInfo* info)
{
    ApplyTableChanges();
    if (!packet || length < kTsPacketSize)
        return kTsPacketConsumed;
    const TsByteReader r(packet, kTsPacketSize);
    if (r.U8(0) != kSyncByte)
        return kTsPacketConsumed;
    const bool unitStart = (r.U8(1) & 0x40) != 0;
    // The PID is the low 13 bits: bytes 0x41 0x00 mean a unit start on PID 0x100.
    const int pid = r.Be16(1) & 0x1FFF;
    const uint8_t adaptationControl = (r.U8(3) >> 4) & 0x03;
    info->unitStart = unitStart ? 1 : 0;
    info->continuityCounter = r.U8(3) & 0x0F;
    if (SkippedPid(pid))
        return kTsPacketConsumed;

    // Control value 1 is payload alone, 2 an adaptation field alone and 3 both, the field coming
    // first.
    const bool hasPayload = (adaptationControl & 0x01) != 0;
    size_t offset = kHeaderBytes;
    if (adaptationControl & 0x02) {
        const size_t adaptationLength = r.U8(offset);
        if (adaptationLength > (hasPayload ? kMaxAdaptationWithPayload : kMaxAdaptationAlone))
            return kTsPacketConsumed;
        // Flags byte, then 6 PCR bytes: base (33 bits), 6 reserved, extension (9 bits).
        if (adaptationLength >= 7 && (r.U8(offset + 1) & 0x10)) {
            uint64_t bits = 0;
            if (r.ReadAt(offset + 2, 6, &bits) == 0) {
                // The base counts at 90 kHz and the extension at 27 MHz: base 90000 with extension
                // 0 gives 27000000 ticks, or 1 second.
                const uint64_t base = bits >> 15;
                const uint64_t extension = bits & 0x1FF;
                info->pcr = static_cast<double>(base * 300 + extension) / kPcrClock;
            }
        }
        // The extra 1 is the length byte, which adaptationLength doesn't count.
        offset += 1 + adaptationLength;
    }
    if (!hasPayload)
        return kTsPacketConsumed;

    if (pid == kPatPid) {
        info->patSeen = 1;
        // The pointer field that SectionStart needs is present only where a section starts, so
        // continuation packets are passed over.
        if (unitStart)
            ReadPat(packet, offset);
        return kTsPacketConsumed;
    }
    // Asked before the stream table, so a PID that is listed as both is read as a table.
    if (Program* program = FindProgramByPmtPid(pid)) {
        info->pmtSeen = 1;
        if (unitStart)
            ReadPmt(*program, packet, offset);
        return kTsPacketConsumed;
    }
    const int index = FindStream(pid);
    if (index < 0)
        return kTsPacketConsumed;

    PesSlot& slot = slots_[index];
    if (unitStart) {
        slot.started = true;
        if (!r.Fits(offset, kPesFixedHeaderBytes))
            return kTsPesHeaderRejected;
        if (r.U8(offset) != 0 || r.U8(offset + 1) != 0 || r.U8(offset + 2) != 1 || !AcceptedStreamId(r.U8(offset + 3)))
            return kTsPesHeaderRejected;
        const size_t pesLength = r.Be16(offset + 4);
        const uint8_t timestampFlags = r.U8(offset + 7) >> 6;
        const size_t headerDataLength = r.U8(offset + 8);
        // PES_packet_length counts the 3 bytes after itself, the header data and the payload: 188
        // with 5 header bytes leaves 180. A length of 0 means unbounded and skips this check.
        if (pesLength != 0 && pesLength < headerDataLength + 3)
            return kTsPesHeaderRejected;
        // The whole PES header has to lie in this packet; one that runs on into the next is
        // refused.
        if (!r.Fits(offset + kPesFixedHeaderBytes, headerDataLength))
            return kTsPesHeaderRejected;
        const size_t fields = offset + kPesFixedHeaderBytes;
        const bool hasPts = (timestampFlags & 0x02) != 0;
        const bool hasDts = timestampFlags == 0x03;
        // Each timestamp takes 5 bytes, PTS first, so both need at least 10 bytes of header data.
        if ((hasPts && headerDataLength < 5) || (hasDts && headerDataLength < 10))
            return kTsPesHeaderRejected;
        info->pesPayloadLength = pesLength != 0 ? static_cast<int>(pesLength - headerDataLength - 3) : 0;
        // Written for each accepted header, with -1.0 where a field is absent, so a PES without
        // timestamps doesn't inherit those of the one before.
        slot.pts = hasPts ? static_cast<double>(ReadTimestamp(r, fields)) / kPtsClock : -1.0;
        slot.dts = hasDts ? static_cast<double>(ReadTimestamp(r, fields + 5)) / kPtsClock : -1.0;
        offset = fields + headerDataLength;
    } else if (!slot.started) {
        return kTsPacketConsumed;
    }

    const size_t payload = r.Left(offset);
    // The header can fill the packet to its end. The slot already has the timestamps, and the next
    // packet of the PES reports them.
    if (payload == 0)
        return kTsPacketConsumed;
    const Stream& stream = streams_[index];
    info->pts = slot.pts;
    info->dts = slot.dts;
    info->payloadOffset = static_cast<int>(offset);
    info->payloadLength = static_cast<int>(payload);
    info->codecId = stream.codecId;
    info->mediaKind = TsMediaKindForCodec(stream.codecId);
    info->streamIndex = index;
    info->pid = pid;
    info->programIndex = stream.programIndex;
    return kTsPacketPayload;
}

void TsDemuxer::ReadPat(const uint8_t* packet, size_t offset)
{
    const TsByteReader r(packet, kTsPacketSize);
    const size_t t = SectionStart(r, offset);
    if (t == 0 || !r.Fits(t, 8) || r.U8(t) != kPatTableId)
        return;
    const int sectionLength = r.Be16(t + 1) & 0x0FFF;
    // More than 8 keeps the subtraction of 9 below from going negative.
    if (sectionLength <= 8 || !r.Fits(t + 3, static_cast<size_t>(sectionLength)))
        return;
    // Section number and last section number must both be 0, which limits tables to a single
    // section.
    if (r.U8(t + 6) != 0 || r.U8(t + 7) != 0)
        return;
    const uint16_t tsid = r.Be16(t + 3);
    const uint8_t version = (r.U8(t + 5) >> 1) & 0x1F;
    // The 9 are 5 fixed bytes after the length field and 4 CRC bytes; a section length of 17 gives
    // (17 - 9) / 4 = 2 entries.
    const size_t entries = static_cast<size_t>(sectionLength - 9) / 4;

    if (!patPresent_) {
        patPresent_ = true;
        patSectionLength_ = sectionLength;
        transportStreamId_ = tsid;
        patVersion_ = version;
        programs_.clear();
        for (size_t i = 0; i < entries; ++i) {
            const size_t e = t + 8 + i * 4;
            const uint16_t number = r.Be16(e);
            if (number == 0)
                continue; // network PID
            Program p;
            // Counts kept programs, so a network entry ahead of this one doesn't shift the index.
            p.index = static_cast<int>(programs_.size());
            p.programNumber = number;
            p.pmtPid = r.Be16(e + 2) & 0x1FFF;
            programs_.push_back(std::move(p));
        }
        return;
    }

    bool same = sectionLength == patSectionLength_ && tsid == transportStreamId_ && version == patVersion_;
    size_t kept = 0;
    for (size_t i = 0; same && i < entries; ++i) {
        const size_t e = t + 8 + i * 4;
        const uint16_t number = r.Be16(e);
        if (number == 0)
            continue;
        same = kept < programs_.size() && programs_[kept].programNumber == number &&
               programs_[kept].pmtPid == (r.Be16(e + 2) & 0x1FFF);
        ++kept;
    }
    // A count below the list size means programs are gone from the end of the table, which the
    // loop can't notice.
    if (!same || kept != programs_.size())
        patChanged_ = true;
}

void TsDemuxer::ReadPmt(Program& program, const uint8_t* packet, size_t offset)
{
    const TsByteReader r(packet, kTsPacketSize);
    const size_t t = SectionStart(r, offset);
    if (t == 0 || !r.Fits(t, 12) || r.U8(t) != kPmtTableId)
        return;
    const size_t sectionLength = r.Be16(t + 1) & 0x0FFF;
    // The 12 fixed bytes and the CRC must lie inside the section.
    if (sectionLength < 9 + kCrcBytes || !r.Fits(t + 3, sectionLength))
        return;
    if (r.U8(t + 6) != 0 || r.U8(t + 7) != 0)
        return;
    const uint8_t version = (r.U8(t + 5) >> 1) & 0x1F;
    const uint16_t pcrPid = r.Be16(t + 8) & 0x1FFF;
    const size_t programInfoLength = r.Be16(t + 10) & 0x0FFF;
    const size_t end = t + 3 + sectionLength - kCrcBytes;
    size_t at = t + 12;
    if (programInfoLength > end - at)
        return;
    const size_t programInfoAt = at;
    at += programInfoLength;

    // First pass: check every entry before anything is kept or compared.
    size_t count = 0;
    // Each entry has 5 fixed bytes plus its descriptors. The check inside keeps `e` from passing
    // `end`, so `end - e` can't wrap; ten bytes without descriptors make two entries.
    for (size_t e = at; end - e >= 5; ++count) {
        const size_t esInfoLength = r.Be16(e + 3) & 0x0FFF;
        if (esInfoLength > static_cast<size_t>(kMaxEsInfoLength) || esInfoLength > end - e - 5)
            return;
        e += 5 + esInfoLength;
    }

    if (program.pmtRead) {
        // Descriptors are compared by length, not by content, so a rewrite of equal length is
        // noticed through the version number.
        bool same = static_cast<int>(sectionLength) == program.pmtSectionLength && version == program.pmtVersion &&
                    programInfoLength == program.programInfo.size() && count == program.streams.size();
        size_t e = at;
        for (size_t i = 0; same && i < count; ++i) {
            const size_t esInfoLength = r.Be16(e + 3) & 0x0FFF;
            const EsEntry& kept = program.streams[i];
            same = kept.streamType == r.U8(e) && kept.pid == (r.Be16(e + 1) & 0x1FFF) &&
                   kept.descriptors.size() == esInfoLength;
            e += 5 + esInfoLength;
        }
        if (!same) {
            // `program` lives in programs_, so the list is not cleared here but at the next
            // packet.
            pmtChanged_ = true;
            return;
        }
    } else {
        program.pmtRead = true;
        program.pmtSectionLength = static_cast<int>(sectionLength);
        program.pmtVersion = version;
        program.pcrPid = pcrPid;
        // Copied, because the packet bytes belong to the caller.
        program.programInfo.assign(r.At(programInfoAt), r.At(programInfoAt) + programInfoLength);
        program.streams.clear();
        for (size_t e = at; end - e >= 5;) {
            const size_t esInfoLength = r.Be16(e + 3) & 0x0FFF;
            EsEntry entry;
            entry.streamType = r.U8(e);
            entry.pid = r.Be16(e + 1) & 0x1FFF;
            entry.descriptors.assign(r.At(e + 5), r.At(e + 5) + esInfoLength);
            program.streams.push_back(std::move(entry));
            e += 5 + esInfoLength;
        }
    }
    // Also runs for a repeated, unchanged PMT, where PIDs already in the table are skipped.
    AddStreamsOf(program);
}

void TsDemuxer::AddStreamsOf(const Program& program)
{
    for (const EsEntry& entry : program.streams) {
        if (FindStream(entry.pid) >= 0)
            continue;
        const int codecId = TsCodecIdForStreamType(entry.streamType);
        // The size limit also keeps the slot index below inside slots_, which has kTsMaxStreams
        // places.
        if (codecId == 0 || streams_.size() >= static_cast<size_t>(kTsMaxStreams))
            continue;
        // Must come before the push, while the size is still the new stream's index.
        slots_[streams_.size()] = PesSlot();
        streams_.push_back(Stream{entry.pid, codecId, program.index});
    }
}

int TsDemuxer::FindStream(int pid) const
{
    for (size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].pid == pid)
            return static_cast<int>(i);
    }
    return -1;
}

TsDemuxer::Program* TsDemuxer::FindProgramByPmtPid(int pid)
{
    for (Program& p : programs_) {
        // The pointer leads into programs_ and holds only until that list changes.
        if (p.pmtPid == pid)
            return &p;
    }
    return nullptr;
}

void TsDemuxer::FillMediaFlags(TsPacketInfo* info) const
{
    for (const Stream& s : streams_) {
        if (s.codecId > 10)
            info->hasVideo = 1;
        else
            info->hasAudio = 1;
    }
}

} // namespace orvanti::urlplayback
