// The transport stream of one data thread cut into what the host receives:
// H.264 access units, raw AAC frames with their configuration, and LPCM
// samples, each in one of the host's frame buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "libs/airplay/urlplayback/ts/AccessUnitAssembler.h"
#include "libs/airplay/urlplayback/ts/AdtsReader.h"
#include "libs/airplay/urlplayback/ts/TsDemuxer.h"
#include "libs/miracast/TolvaneFramePool.h"
#include "libs/miracast/public/TolvaneInterface.h"

namespace orvanti::tolvane::sdk {

// Codec id of LPCM (stream type 0x83) in the demuxer's stream table.
constexpr int kTolvaneCodecLpcm = 4;
// Bytes of each host buffer, by kind.
constexpr int kTolvaneVideoBufferBytes = 2 * 1024 * 1024;
constexpr int kTolvaneAudioBufferBytes = 8192;
// LPCM as announced: the sources send 48 kHz stereo 16-bit.
constexpr int kTolvaneLpcmRate = 48000;
constexpr int kTolvaneLpcmChannels = 2;
// The private header in front of each LPCM PES payload.
constexpr size_t kTolvaneLpcmHeaderBytes = 4;

class TolvaneStreamAssembly {
public:
    // `host` may be null: then nothing is delivered.
    TolvaneStreamAssembly(TolvaneConnectionInterface* host, TolvaneFramePool& pool);
    // Runs End when it has not run.
    ~TolvaneStreamAssembly();
    TolvaneStreamAssembly(const TolvaneStreamAssembly&) = delete;
    TolvaneStreamAssembly& operator=(const TolvaneStreamAssembly&) = delete;

    // One RTP payload: whole 188-byte packets; a shorter tail is ignored.
    void Payload(const uint8_t* data, size_t length);
    // Flushes nothing: tells the host the streams ended (de-init callbacks for
    // what was announced) and forgets its buffers.
    void End();

    // Units and frames handed to the host, parameter sets and configuration included.
    uint64_t VideoDelivered() const { return videoDelivered_; }
    uint64_t AudioDelivered() const { return audioDelivered_; }

private:
    void Packet(const uint8_t* packet);
    void Video(const uint8_t* data, size_t length, double time);
    void DeliverUnit(const urlplayback::AccessUnit& unit);
    void Aac(const uint8_t* data, size_t length, double time);
    void Lpcm(const uint8_t* data, size_t length, bool pesStart, double time);
    void ReadLpcmHeader();
    void FlushLpcm();
    bool AnnounceVideo();
    bool AnnounceAudio(int dataType);
    void SendAudio(const uint8_t* data, size_t length, int dataType, double time, int rate, int channels);

    TolvaneConnectionInterface* host_;
    TolvaneFramePool& pool_;
    urlplayback::TsDemuxer* demuxer_;
    std::unique_ptr<urlplayback::AccessUnitAssembler> video_;
    urlplayback::AdtsReader adts_;
    urlplayback::AdtsFrame adtsFrame_;
    bool ended_ = false;
    bool videoAnnounced_ = false;
    int audioAnnounced_ = 0; // the data type announced; 0 when none
    bool parameterSetsSent_ = false;
    bool configurationSent_ = false;
    uint64_t invalidTimestampsSeen_ = 0;

    // LPCM: samples as received (big-endian) waiting for a full buffer.
    uint8_t lpcm_[kTolvaneAudioBufferBytes];
    size_t lpcmFill_ = 0;
    bool lpcmSynced_ = false; // a PES start was seen
    size_t lpcmHeaderLeft_ = 0;
    size_t lpcmFrameLeft_ = 0;
    double lpcmTime_ = -1.0;   // of the first byte in lpcm_
    int lpcmRate_ = kTolvaneLpcmRate;
    int lpcmChannels_ = kTolvaneLpcmChannels;
    uint8_t lpcmHeader_[kTolvaneLpcmHeaderBytes] = {};
    bool lpcmSizeLogged_ = false;

    uint64_t videoDelivered_ = 0;
    uint64_t audioDelivered_ = 0;
};

} // namespace orvanti::tolvane::sdk
