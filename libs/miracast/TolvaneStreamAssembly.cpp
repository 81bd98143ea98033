/*
 * Splits RTP payloads into transport stream packets and routes each piece by codec to the video,
 * AAC or LPCM path. A path announces its stream to the host on its first data, which brings in the
 * host's frame buffers; complete units, frames or samples are then copied into a buffer from the
 * pool and passed on. When the pool has none to give, that data is dropped. End closes what was
 * announced, and Payload does nothing after it. There is no locking here, so one thread must drive
 * the object.
 */
#include "libs/miracast/TolvaneStreamAssembly.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "libs/runtime/log.h"

namespace orvanti::tolvane::sdk {

namespace ts = urlplayback;

TolvaneStreamAssembly::TolvaneStreamAssembly(TolvaneConnectionInterface* host, TolvaneFramePool& pool)
    : host_(host), pool_(pool), demuxer_(ts::TsDemuxer::Create())
{
    if (!demuxer_)
        MF_LOG() << "no memory for the transport stream demultiplexer";
}

TolvaneStreamAssembly::~TolvaneStreamAssembly()
{
    // End still uses host_ and pool_; both are borrowed, so they must outlive this object.
    End();
    ts::TsDemuxer::Destroy(demuxer_);
}

void TolvaneStreamAssembly::Payload(const uint8_t* data, size_t length)
{
    if (ended_ || !demuxer_)
        return;
    // 1316 bytes are 7 packets of 188; of 1400 bytes the last 84 are left out.
    for (size_t at = 0; at + ts::kTsPacketSize <= length; at += ts::kTsPacketSize)
        Packet(data + at);
}

void TolvaneStreamAssembly::Packet(const uint8_t* packet)
{
    ts::TsPacketInfo info;
    if (ts::TsDemuxer::ReadPacket(demuxer_, packet, ts::kTsPacketSize, &info) != ts::kTsPacketPayload
        || info.payloadLength <= 0)
        return;
    const uint8_t* piece = packet + info.payloadOffset;
    const size_t length = static_cast<size_t>(info.payloadLength);
    switch (info.codecId) {
    case ts::kTsCodecH264:
        Video(piece, length, info.pts);
        break;
    case ts::kTsCodecAac:
        Aac(piece, length, info.pts);
        break;
    case kTolvaneCodecLpcm:
        Lpcm(piece, length, info.unitStart != 0, info.pts);
        break;
    default:
        break;
    }
}

bool TolvaneStreamAssembly::AnnounceVideo()
{
    // A true result means that host_ is set and video_ exists, which Video and DeliverUnit rely on
    // without checking. With no host the stream stays unannounced and its data is dropped.
    if (videoAnnounced_)
        return true;
    if (!host_)
        return false;
    host_->CBInitVideo(true, ENUM_INTERFACE_DATA_H264, 0, 0);
    videoAnnounced_ = true;
    CBVideoDataStruct_ description;
    description.dataType = ENUM_INTERFACE_DATA_H264_CONFIG_DATA;
    description.rotation = 0;
    description.memType = 0;
    description.timestamp = 0.0;
    description.size = kTolvaneVideoBufferBytes;
    description.isMirror = true;
    std::vector<TolvaneFrameBuffer*> buffers;
    host_->CBAllocateVideo(description, kTolvaneFreeBuffers, buffers);
    pool_.AdoptVideo(buffers);
    video_ = std::make_unique<ts::AccessUnitAssembler>();
    return true;
}

bool TolvaneStreamAssembly::AnnounceAudio(int dataType)
{
    // One audio kind per object: once AAC is announced, LPCM payloads get false and are dropped,
    // and the reverse.
    if (audioAnnounced_)
        return audioAnnounced_ == dataType;
    if (!host_)
        return false;
    CBAudioDataStruct_ description{};
    description.size = kTolvaneAudioBufferBytes;
    description.isMirror = true;
    if (dataType == ENUM_INTERFACE_DATA_PCM_DATA) {
        host_->CBInitAudio(true, ENUM_INTERFACE_DATA_PCM_DATA, kTolvaneLpcmRate, kTolvaneLpcmChannels, 16,
                           kTolvaneAudioBufferBytes);
        description.dataType = ENUM_INTERFACE_DATA_PCM_DATA;
        description.sampleFreq = kTolvaneLpcmRate;
        description.channels = kTolvaneLpcmChannels;
    } else {
        // Zeros, because no ADTS header has been read yet; the rate and channels go out with each
        // frame in SendAudio.
        host_->CBInitAudio(true, ENUM_INTERFACE_DATA_AAC, 0, 0, 0, 0);
        description.dataType = ENUM_INTERFACE_DATA_AAC_CONFIG_DATA;
    }
    audioAnnounced_ = dataType;
    std::vector<TolvaneFrameBuffer*> buffers;
    host_->CBAllocateAudio(description, kTolvaneFreeBuffers, buffers);
    pool_.AdoptAudio(buffers);
    return true;
}

void TolvaneStreamAssembly::Video(const uint8_t* data, size_t length, double time)
{
    if (!AnnounceVideo())
        return;
    ts::AccessUnit unit;
    // One payload can complete more than one unit: the first call adds the data, the following
    // ones pass null to fetch what is still pending.
    for (int got = video_->Add(data, length, time, &unit); got == 1; got = video_->Add(nullptr, 0, time, &unit))
        DeliverUnit(unit);
}

void TolvaneStreamAssembly::DeliverUnit(const ts::AccessUnit& unit)
{
    if (!parameterSetsSent_) {
        // Units come out from the first key unit on; they wait for both
        // parameter sets, which go out once per thread.
        const size_t sps = video_->SpsLength();
        const size_t pps = video_->PpsLength();
        if (sps == 0 || pps == 0)
            return;
        // With no buffer to take, the flag stays unset, so this unit is dropped and the next one
        // tries the parameter sets again; a decoder cannot read units without them.
        TolvaneFrameBuffer* buffer = pool_.TakeVideo();
        if (!buffer)
            return;
        auto* out = static_cast<uint8_t*>(buffer->data);
        std::memcpy(out, video_->Sps(), sps);
        std::memcpy(out + sps, video_->Pps(), pps);
        buffer->dataSize = static_cast<int32_t>(sps + pps);
        buffer->dataType = ENUM_INTERFACE_DATA_H264_CONFIG_DATA;
        buffer->timestamp = 0.0;
        buffer->keyFrame = false;
        buffer->owner = &pool_;
        parameterSetsSent_ = true;
        ++videoDelivered_;
        host_->CBReceiveVideo(buffer, false);
    }
    // Tested before TakeVideo, so an oversized unit uses up no buffer. The unit that set off the
    // parameter sets comes through here too and takes a second buffer.
    if (unit.length > static_cast<size_t>(kTolvaneVideoBufferBytes)) {
        MF_LOG() << "access unit of " << unit.length << " bytes dropped";
        return;
    }
    TolvaneFrameBuffer* buffer = pool_.TakeVideo();
    if (!buffer)
        return;
    std::memcpy(buffer->data, unit.data.get(), unit.length);
    buffer->dataSize = static_cast<int32_t>(unit.length);
    buffer->dataType = ENUM_INTERFACE_DATA_H264;
    buffer->timestamp = unit.time;
    buffer->keyFrame = false;
    buffer->owner = &pool_;
    ++videoDelivered_;
    host_->CBReceiveVideo(buffer, false);
}

void TolvaneStreamAssembly::SendAudio(const uint8_t* data, size_t length, int dataType, double time, int rate,
                                      int channels)
{
    // The copy below has no length check, so callers must stay within 8192 bytes: Aac tests each
    // frame, its configuration is 2 bytes, and FlushLpcm sends no more than lpcm_ holds.
    TolvaneFrameBuffer* buffer = pool_.TakeAudio();
    if (!buffer)
        return;
    std::memcpy(buffer->data, data, length);
    buffer->dataSize = static_cast<int32_t>(length);
    buffer->dataType = dataType;
    buffer->timestamp = time;
    buffer->keyFrame = false;
    buffer->sampleRateOrWidth = rate;
    buffer->channelsOrHeight = channels;
    buffer->bitsPerSample = 16;
    buffer->owner = &pool_;
    ++audioDelivered_;
    host_->CBReceiveAudio(buffer, false);
}

void TolvaneStreamAssembly::Aac(const uint8_t* data, size_t length, double time)
{
    if (!AnnounceAudio(ENUM_INTERFACE_DATA_AAC))
        return;
    adtsFrame_.input = data;
    adtsFrame_.inputLength = length;
    adtsFrame_.pesTime = time;
    while (adts_.Next(&adtsFrame_) == ts::kAdtsFrameReady) {
        if (adts_.InvalidTimestamps() != invalidTimestampsSeen_) {
            invalidTimestampsSeen_ = adts_.InvalidTimestamps();
            MF_LOG() << "Invalid HLS ID3 audio timestamp: " << adts_.LastInvalidTimestamp();
        }
        const ts::AdtsHeader& header = adts_.LastHeader();
        if (!configurationSent_) {
            // AudioSpecificConfig of AAC-LC from the first header.
            const int index = header.samplingFrequencyIndex;
            // Five bits of object type 2, four of frequency index, four of channels. For 44.1 kHz
            // stereo (index 4, channels 2) the first byte is 0x10 | 2 = 0x12 and the second 0x42
            // << 3 = 0x210, cut to 0x10.
            const uint8_t config[2] = {static_cast<uint8_t>(0x10 | (index >> 1)),
                                       static_cast<uint8_t>(((index << 4 | header.channelConfiguration) << 3) & 0xFF)};
            configurationSent_ = true;
            SendAudio(config, sizeof config, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA, 0.0, 0, 0);
        }
        if (adtsFrame_.payloadLength > static_cast<size_t>(kTolvaneAudioBufferBytes)) {
            MF_LOG() << "AAC frame of " << adtsFrame_.payloadLength << " bytes dropped";
            continue;
        }
        SendAudio(adtsFrame_.payload.get(), adtsFrame_.payloadLength, ENUM_INTERFACE_DATA_AAC, adtsFrame_.time,
                  adtsFrame_.sampleRate, header.channelConfiguration);
    }
}

// LPCM PES payloads carry big-endian 16-bit samples, interleaved, behind a
// four-byte private header. Two layouts are read:
// - sub-stream id 0xA0, the number of frame headers, a reserved byte, then the
//   sample size in the top two bits (0: 16 bits), the sampling frequency in
//   the next three (1: 44.1 kHz, 2: 48 kHz) and the channel count minus one in
//   the low three; one header per PES payload;
// - otherwise a header before each frame: the frame's byte count (two bytes),
//   the channel assignment in the high nibble (1: mono, 3: stereo) with the
//   sampling frequency in the low one (1: 48 kHz), then the sample size in the
//   top two bits (1: 16 bits).
void TolvaneStreamAssembly::ReadLpcmHeader()
{
    const uint8_t* h = lpcmHeader_;
    bool sixteenBits;
    // With a last byte of 0x11 the top two bits are 0 (16 bits), the next three are 2 (48 kHz) and
    // the low three are 1, so 2 channels.
    if (h[0] == 0xA0) {
        sixteenBits = h[3] >> 6 == 0;
        lpcmRate_ = ((h[3] >> 3) & 7) == 1 ? 44100 : kTolvaneLpcmRate;
        lpcmChannels_ = (h[3] & 7) + 1;
        // This layout has no byte count, so everything up to the next PES start is taken as
        // samples.
        lpcmFrameLeft_ = SIZE_MAX;
    } else {
        sixteenBits = h[3] >> 6 == 1;
        lpcmRate_ = kTolvaneLpcmRate;
        lpcmChannels_ = (h[2] >> 4) == 1 ? 1 : 2;
        // Bytes 0x03 0xC0 give 960: 240 stereo frames, or 5 ms at 48 kHz.
        lpcmFrameLeft_ = static_cast<size_t>(h[0] << 8 | h[1]);
    }
    if (!sixteenBits && !lpcmSizeLogged_) {
        MF_LOG() << "LPCM samples other than 16 bits are passed on as 16-bit words";
        lpcmSizeLogged_ = true;
    }
}

void TolvaneStreamAssembly::Lpcm(const uint8_t* data, size_t length, bool pesStart, double time)
{
    if (!AnnounceAudio(ENUM_INTERFACE_DATA_PCM_DATA))
        return;
    if (pesStart) {
        // Sends what the last PES left while lpcmTime_, the rate and the channels still belong to
        // it.
        FlushLpcm();
        lpcmSynced_ = true;
        lpcmHeaderLeft_ = kTolvaneLpcmHeaderBytes;
        lpcmTime_ = time;
    }
    // Before the first PES start the position of the header is unknown, so the bytes are dropped.
    if (!lpcmSynced_)
        return;
    while (length > 0) {
        if (lpcmHeaderLeft_ > 0) {
            // Taken byte by byte because a header may be split over two packets; lpcmHeaderLeft_
            // keeps the place, 4 writing index 0 and 1 writing index 3.
            lpcmHeader_[kTolvaneLpcmHeaderBytes - lpcmHeaderLeft_] = *data++;
            --length;
            if (--lpcmHeaderLeft_ == 0)
                ReadLpcmHeader();
            continue;
        }
        if (lpcmFrameLeft_ == 0) {
            lpcmHeaderLeft_ = kTolvaneLpcmHeaderBytes;
            continue;
        }
        // None of the three is 0 here: the loop and the test above rule out the first two, and a
        // full lpcm_ is flushed at once, so each turn makes progress.
        const size_t take = std::min({length, lpcmFrameLeft_, sizeof lpcm_ - lpcmFill_});
        std::memcpy(lpcm_ + lpcmFill_, data, take);
        lpcmFill_ += take;
        lpcmFrameLeft_ -= take;
        data += take;
        length -= take;
        if (lpcmFill_ == sizeof lpcm_)
            FlushLpcm();
    }
}

void TolvaneStreamAssembly::FlushLpcm()
{
    const size_t frameBytes = static_cast<size_t>(lpcmChannels_) * 2;
    // Cuts to whole frames: 4099 bytes of stereo send 4096 and keep 3 for the next flush.
    const size_t whole = lpcmFill_ / frameBytes * frameBytes;
    if (whole == 0)
        return;
    uint8_t samples[kTolvaneAudioBufferBytes];
    for (size_t i = 0; i + 1 < whole; i += 2) {
        // Big-endian pairs become values in the machine's own byte order.
        const uint16_t value = static_cast<uint16_t>(lpcm_[i] << 8 | lpcm_[i + 1]);
        std::memcpy(samples + i, &value, 2);
    }
    SendAudio(samples, whole, ENUM_INTERFACE_DATA_PCM_DATA, lpcmTime_, lpcmRate_, lpcmChannels_);
    // 8192 stereo bytes are 2048 frames, which at 48 kHz move the time on by about 0.0427 s, even
    // when the pool had no buffer for them. A negative time stays as it is.
    if (lpcmTime_ >= 0.0)
        lpcmTime_ += static_cast<double>(whole / frameBytes) / lpcmRate_;
    std::memmove(lpcm_, lpcm_ + whole, lpcmFill_ - whole);
    lpcmFill_ -= whole;
}

void TolvaneStreamAssembly::End()
{
    if (ended_)
        return;
    // Set first, so a second End, such as the destructor's, does nothing. For audio and video
    // alike the pool then forgets the host's buffers before the host is told that the stream
    // ended.
    ended_ = true;
    pool_.ForgetAudio();
    if (audioAnnounced_ && host_)
        host_->CBDeInitAudio(false, static_cast<TolvaneInterfaceAudioDataType_>(audioAnnounced_));
    pool_.ForgetVideo();
    if (videoAnnounced_ && host_)
        host_->CBDeInitVideo(false, ENUM_INTERFACE_DATA_H264);
}

} // namespace orvanti::tolvane::sdk
