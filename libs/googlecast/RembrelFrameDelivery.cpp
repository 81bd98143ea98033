/*
 * Copies a pulled frame into a buffer taken from the video or audio pool and passes it to the
 * client's callback, tagged with a data type. DeliverVideo and DeliverAudio decide what
 * configuration has to go ahead of a frame, and Send does the copying for both. What has been
 * announced is remembered between calls, in the last SPS and the audio-started flag. A false
 * result means that the wait for a buffer was ended by the stop flag; a frame dropped for its size
 * or for want of an ADTS header still gives true.
 */
#include "libs/googlecast/RembrelFrameDelivery.h"

#include <cstring>

#include "libs/googlecast/RembrelBytes.h"
#include "libs/googlecast/RembrelMirroringOffer.h"
#include "libs/runtime/log.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr size_t kAdtsHeaderBytes = 7;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

} // namespace

// Walks from start code to start code, so a unit is stored only when the search for the following
// one has given its end. Just the first SPS and the first PPS count, and the walk stops once both
// are seen. If either is too large, both areas are emptied, so that no half pair is left to use.
bool ScanParameterSets(const uint8_t* frame, size_t length, ParameterSets* sets)
{
    sets->sps.clear();
    sets->pps.clear();
    sets->refused = false;
    bool spsFound = false;
    bool ppsFound = false;
    size_t header = 0; // the current unit's NAL header byte
    uint8_t type = 0;
    size_t at = 0;
    while (at <= length && !(spsFound && ppsFound)) {
        const int64_t found = FindStartCode(frame, at, length, nullptr);
        const size_t code = found < 0 ? 0 : static_cast<size_t>(found);
        if ((type == kNalSps || type == kNalPps) && code > header) {
            // The unit ends where the next start code (with its leading zeros) begins.
            size_t end = code;
            // A four-byte start code has its extra zero in front of the position found. In 00 00
            // 00 01 67 AA 00 00 00 01 68 the second code is found at 7, and trimming moves the end
            // to 6, which leaves the unit 67 AA.
            while (end > header && frame[end - 1] == 0)
                --end;
            std::vector<uint8_t>& area = type == kNalSps ? sets->sps : sets->pps;
            bool& seen = type == kNalSps ? spsFound : ppsFound;
            const size_t limit = type == kNalSps ? ParameterSets::kMaxSpsBytes : ParameterSets::kMaxPpsBytes;
            if (!seen) {
                seen = true;
                // The limit includes the start code, which leaves 252 bytes for an SPS and 60 for
                // a PPS.
                if (sizeof(kStartCode) + (end - header) > limit) {
                    sets->refused = true;
                } else {
                    area.assign(kStartCode, kStartCode + sizeof(kStartCode));
                    area.insert(area.end(), frame + header, frame + end);
                }
            }
        }
        if (code + 3 >= length)
            break;
        header = code + 3;
        type = frame[header] & 0x1F;
        at = header;
    }
    if (sets->refused) {
        sets->sps.clear();
        sets->pps.clear();
        return false;
    }
    return spsFound && ppsFound;
}

bool AdtsAudioSpecificConfig(const uint8_t* frame, size_t length, uint8_t config[2])
{
    if (length < kAdtsHeaderBytes || frame[0] != 0xFF || (frame[1] & 0xF0) != 0xF0)
        return false;
    // The sampling index and channel count straddle the third and fourth bytes. For FF F1 50 80
    // the index is 4 and the channel configuration 2, which gives the config bytes 12 10. The
    // object type is fixed at 2 (AAC-LC) by the 0x10, whatever profile the header names.
    const uint32_t word = ReadBigEndian32(frame);
    const uint32_t index = (word >> 10) & 15;
    const uint32_t channelConfig = (word >> 6) & 7;
    config[0] = static_cast<uint8_t>(0x10 | (index >> 1));
    config[1] = static_cast<uint8_t>(((index & 1) << 7) | (channelConfig << 3));
    return true;
}

FrameDelivery::FrameDelivery(RembrelConnectionInterface* client, RembrelFrameCompletionInterface* owner,
                             BlockingFrameQueue<RembrelFrameBuffer*>* videoPool, size_t videoBufferBytes,
                             BlockingFrameQueue<RembrelFrameBuffer*>* audioPool, size_t audioBufferBytes,
                             const std::atomic<bool>& stop, int32_t videoCodec, int32_t audioCodec,
                             int32_t sampleRate, int32_t channels)
    : client_(client)
    , owner_(owner)
    , videoPool_(videoPool)
    , videoBufferBytes_(videoBufferBytes)
    , audioPool_(audioPool)
    , audioBufferBytes_(audioBufferBytes)
    , stop_(stop)
    , videoCodec_(videoCodec)
    , audioCodec_(audioCodec)
    , sampleRate_(sampleRate)
    , channels_(channels)
{
}

bool FrameDelivery::Send(bool video, const uint8_t* data, size_t length, double timestamp, int32_t dataType)
{
    // Checked before a buffer is popped, so a dropped frame takes nothing from the pool. The
    // result is true because false would tell the caller to stop.
    if (length > (video ? videoBufferBytes_ : audioBufferBytes_)) {
        if (oversizeLog_.Allow())
            MF_LOG() << "frame of " << length << " bytes exceeds the host buffer, dropped";
        return true;
    }
    RembrelFrameBuffer* buffer = nullptr;
    if (!(video ? videoPool_ : audioPool_)->Pop(&buffer, stop_))
        return false;
    // The Opus marker comes with a null pointer and no bytes, and memcpy must not be given null
    // even for a zero length.
    if (length > 0)
        std::memcpy(buffer->data, data, length);
    buffer->dataSize = static_cast<int32_t>(length);
    buffer->timestamp = timestamp;
    buffer->dataType = dataType;
    buffer->keyFrame = true;
    buffer->owner = owner_;
    if (video) {
        client_->CBReceiveVideo(buffer, false);
        return true;
    }
    if (dataType == ENUM_INTERFACE_DATA_AAC_ADTS_CONFIG_DATA || dataType == ENUM_INTERFACE_DATA_OPUS_CONFIG_DATA) {
        buffer->sampleRateOrWidth = sampleRate_;
        buffer->channelsOrHeight = channels_;
    }
    client_->CBReceiveAudio(buffer, false);
    return true;
}

bool FrameDelivery::DeliverVideo(const uint8_t* frame, size_t length, int64_t playoutUs, bool keyFrame)
{
    const double timestamp = static_cast<double>(playoutUs) / 1000000.0;
    const bool h264 = videoCodec_ == kCodecH264;
    if (keyFrame && h264) {
        ParameterSets sets;
        const bool found = ScanParameterSets(frame, length, &sets);
        if (sets.refused && parameterSetLog_.Allow())
            MF_LOG() << "parameter set larger than its area, not used";
        // Key frames that repeat the remembered SPS send no new configuration. Both sets already
        // carry their start codes, so joining them end to end gives a valid Annex-B buffer.
        if (found && sets.sps != rememberedSps_) {
            rememberedSps_ = sets.sps;
            std::vector<uint8_t> both = sets.sps;
            both.insert(both.end(), sets.pps.begin(), sets.pps.end());
            if (!Send(true, both.data(), both.size(), timestamp, ENUM_INTERFACE_DATA_H264_CONFIG_DATA))
                return false;
        }
    }
    // A VP8 key frame goes out twice with the same timestamp, first under the key frame type and
    // then as an ordinary frame below.
    if (keyFrame && !h264 && !Send(true, frame, length, timestamp, ENUM_INTERFACE_DATA_VP8_KEY_FRAME))
        return false;
    return Send(true, frame, length, timestamp, h264 ? ENUM_INTERFACE_DATA_H264 : ENUM_INTERFACE_DATA_VP8);
}

bool FrameDelivery::DeliverAudio(const uint8_t* frame, size_t length, int64_t playoutUs)
{
    const bool aac = audioCodec_ == kCodecAac;
    if (!audioStarted_) {
        uint8_t config[2];
        if (aac) {
            // Without an ADTS header there is no configuration to give the decoder yet.
            if (!AdtsAudioSpecificConfig(frame, length, config))
                return true;
            if (!Send(false, config, sizeof(config), 0.0, ENUM_INTERFACE_DATA_AAC_ADTS_CONFIG_DATA))
                return false;
        }
        // Set only after the configuration went out, so a frame without an ADTS header, or a stop
        // during the wait, leaves the next frame to try again.
        audioStarted_ = true;
    }
    return Send(false, frame, length, static_cast<double>(playoutUs) / 1000000.0,
                aac ? ENUM_INTERFACE_DATA_AAC : ENUM_INTERFACE_DATA_OPUS);
}

bool FrameDelivery::SendOpusMarker()
{
    return Send(false, nullptr, 0, 0.0, ENUM_INTERFACE_DATA_OPUS_CONFIG_DATA);
}

} // namespace orvanti::rembrel::sdk
