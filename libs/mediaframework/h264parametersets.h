// Reader of the H.264 sequence parameter set that opens a parameter-set buffer:
// the picture size, cropping and the first part of the VUI, nothing more.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// Zero-filled by the caller. Cropping offsets are in cropping units as coded
// and are not applied: a 1920x1080 stream reports a 1920x1088 coded size.
struct AVCSequenceInfo {
    int32_t chromaFormat;
    int32_t lumaBitDepth;
    int32_t chromaBitDepth;
    int32_t codedWidth;
    int32_t codedHeight;
    int32_t fieldFactor; // 2 for field (or MBAFF) coding, else 1
    uint8_t profile;
    uint8_t level;
    int32_t cropLeft;
    int32_t cropRight;
    int32_t cropBottom;
    int32_t cropTop;
    uint16_t sampleAspectWidth; // 1:1 once VUI is present, the coded values for Extended_SAR
    uint16_t sampleAspectHeight;
    uint8_t fullRange;
    uint8_t colourDescriptionPresent;
    uint8_t colourPrimaries;
    uint8_t transferCharacteristics;
    uint8_t matrixCoefficients;
};

// Bit reader over 32-bit words, first stream byte in the most significant
// position. Every read past the converted data sets a sticky failure instead
// of reading on; the caller tests Failed().
class AVCBaseBitstream {
public:
    // `words` holds `lengthBytes` converted bytes (a multiple of 4).
    AVCBaseBitstream(std::vector<uint32_t> words, uint32_t lengthBytes);

    uint32_t ReadBits(int n); // n in 0..32
    bool ReadBit() { return ReadBits(1) != 0; }
    // ue(v) when isSigned is false, se(v) when true.
    int32_t ReadExpGolomb(bool isSigned);
    void SkipBytes(int n);
    bool Failed() const { return failed_; }
    // A value out of its syntax element's range: the stream is not valid.
    void Fail() { failed_ = true; }

private:
    uint64_t BitsLeft() const { return totalBits_ - position_; }

    std::vector<uint32_t> words_;
    uint64_t totalBits_;
    uint64_t position_ = 0; // next bit, counted from the first word's top bit
    bool failed_ = false;
};

// Converts the bytes after the 4-byte start code into words, dropping
// emulation-prevention bytes; `outLength` receives the bytes kept, padded up to
// a multiple of 4. `words` is resized as needed.
void ExtractRbspWords(const uint8_t* bytes, uint32_t length, std::vector<uint32_t>& words, uint32_t& outLength);

// 0 when read, -1 when a value is out of range or the data ends early, -2 when
// the first unit is not a sequence parameter set.
[[nodiscard]] int ParseSequenceParameterSet(const uint8_t* data, uint32_t length, AVCSequenceInfo* info);

} // namespace MF_NAMESPACE
