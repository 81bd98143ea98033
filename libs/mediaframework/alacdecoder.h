// Apple Lossless decoding of the frames AirPlay senders send: one mono or
// stereo element per frame, 16- or 24-bit samples, prediction type 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// Size of the parameter record that precedes the frames: twelve
// little-endian int32 words, word 0 unused.
constexpr size_t kAlacRecordBytes = 48;

struct AlacDecoder {
    // Bit reader over the frame being decoded.
    const uint8_t* input = nullptr;
    size_t inputBits = 0;
    size_t bitPosition = 0;
    bool overrun = false; // a read went past the frame's end

    // From the parameter record.
    uint32_t frameLength = 0; // samples per channel
    uint8_t compatibleVersion = 0;
    uint8_t sampleSize = 0; // bitDepth
    uint8_t pb = 0;         // rice history multiplier
    uint8_t mb = 0;         // rice initial history
    uint8_t kb = 0;         // rice parameter limit
    uint8_t numChannels = 0;
    uint16_t maxRun = 0;
    uint32_t maxFrameBytes = 0;
    uint32_t avgBitRate = 0;
    uint32_t sampleRate = 0;

    int32_t channels = 2; // output is always sample pairs
    int32_t bytesPerSamplePair = 0;

    std::vector<int32_t> residualA, residualB;
    std::vector<int32_t> samplesA, samplesB;
    std::vector<int32_t> wastedA, wastedB;
};

// A decoder for the record, its buffers allocated; null when the record is
// too short or its frame length is 0 or beyond what a sender uses.
AlacDecoder* AlacCreateDecoder(const uint8_t* record, size_t size);
void AlacFreeDecoder(AlacDecoder* decoder);
void AlacAllocateBuffers(AlacDecoder* decoder);

// Decodes one frame into `output`, which holds frameLength sample pairs.
// *outputLength is the number of PCM bytes written: 0 for a frame that is
// cut short, inconsistent or of a kind this decoder does not write.
void AlacDecodeFrame(AlacDecoder* decoder, const uint8_t* frame, size_t frameBytes, uint8_t* output,
                     int32_t* outputLength);

// The next n (<= 32) bits, most significant first; 0 past the frame's end.
uint32_t AlacReadBits(AlacDecoder* decoder, int n);

} // namespace MF_NAMESPACE
