/*
 * Reads an H.264 sequence parameter set into an AVCSequenceInfo. ParseSequenceParameterSet has
 * ExtractRbspWords drop the start code and the emulation prevention bytes and pack the rest into
 * 32-bit words, then reads the syntax elements through AVCBaseBitstream in stream order. An
 * element's position depends on those before it, so even unneeded ones must be read. Failure is
 * sticky: after a bad or short read, later reads return 0, which lets the parser test Failed once
 * for a group of reads.
 */
#include "libs/mediaframework/h264parametersets.h"

#include <algorithm>
#include <limits>

namespace MF_NAMESPACE {

namespace {

// These bytes are skipped without being compared, so the input must carry a four-byte prefix;
// after a shorter one the NAL header would be lost.
constexpr uint32_t kStartCodeBytes = 4;
constexpr uint8_t kNalSequenceParameterSet = 7;

// (1 << n) - 1 for n = 0..32.
constexpr uint32_t kMasks[33] = {
    0x0u,        0x1u,        0x3u,        0x7u,        0xfu,        0x1fu,       0x3fu,       0x7fu,       0xffu,
    0x1ffu,      0x3ffu,      0x7ffu,      0xfffu,      0x1fffu,     0x3fffu,     0x7fffu,     0xffffu,     0x1ffffu,
    0x3ffffu,    0x7ffffu,    0xfffffu,    0x1fffffu,   0x3fffffu,   0x7fffffu,   0xffffffu,   0x1ffffffu,  0x3ffffffu,
    0x7ffffffu,  0xfffffffu,  0x1fffffffu, 0x3fffffffu, 0x7fffffffu, 0xffffffffu,
};

// Profiles that code chroma format, bit depths and scaling matrices.
bool HasChromaInfo(uint8_t profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128:
        return true;
    default:
        return false;
    }
}

// Reads past a scaling list without storing it. A scale of 0 ends the coded list early: from the
// initial 8, a first delta of -8 leaves no further deltas to read.
void SkipScalingList(AVCBaseBitstream& bs, int size)
{
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size && nextScale != 0 && !bs.Failed(); ++j) {
        const int32_t delta = bs.ReadExpGolomb(true);
        // delta_scale lies in -128..127.
        if (delta < -128 || delta > 127) {
            bs.Fail();
            return;
        }
        nextScale = (lastScale + delta + 256) % 256;
        if (nextScale != 0)
            lastScale = nextScale;
    }
}

// (v + 1) * unit as int32, or -1 when it does not fit.
int32_t Scaled(int64_t minus1, int64_t unit)
{
    // A count of 119 with unit 16 gives 1920. The 64-bit product cannot overflow for a 32-bit
    // count and units of 16 or 32.
    const int64_t v = (minus1 + 1) * unit;
    return v > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(v);
}

} // namespace

// The limit is the smaller of the stated length and the words held, which keeps reads inside the
// vector. It is computed from words_, so words_ must be declared before totalBits_.
AVCBaseBitstream::AVCBaseBitstream(std::vector<uint32_t> words, uint32_t lengthBytes)
    : words_(std::move(words)),
      totalBits_(std::min<uint64_t>(uint64_t{lengthBytes} * 8, uint64_t{words_.size()} * 32))
{
}

uint32_t AVCBaseBitstream::ReadBits(int n)
{
    // Zero bits is not a failure: ReadExpGolomb asks for that when a code has no leading zeros.
    if (n <= 0)
        return 0;
    if (failed_ || n > 32 || BitsLeft() < static_cast<uint64_t>(n)) {
        failed_ = true;
        return 0;
    }
    const size_t word = static_cast<size_t>(position_ / 32);
    const int used = static_cast<int>(position_ % 32);
    const int availableInWord = 32 - used;
    uint32_t value;
    if (n <= availableInWord) {
        value = (words_[word] >> (availableInWord - n)) & kMasks[n];
    } else {
        const int rest = n - availableInWord;
        // At bit 28, reading 8 bits takes the low 4 of this word and the top 4 of the next. Here
        // rest is 1 to 31, so neither shift reaches 32.
        value = ((words_[word] & kMasks[availableInWord]) << rest) | (words_[word + 1] >> (32 - rest));
    }
    position_ += static_cast<uint64_t>(n);
    return value;
}

int32_t AVCBaseBitstream::ReadExpGolomb(bool isSigned)
{
    int leadingZeros = 0;
    while (!failed_ && ReadBits(1) == 0) {
        // A code of 32 or more leading zeros cannot hold a 32-bit value.
        if (++leadingZeros > 31)
            failed_ = true;
    }
    if (failed_)
        return 0;
    // Bits 00101: two zeros, a 1 that ends the prefix, then 01, giving 3 + 1 = 4. Read as signed,
    // 4 becomes -2, while 3 becomes 2.
    const uint32_t codeNum = kMasks[leadingZeros] + ReadBits(leadingZeros);
    if (failed_)
        return 0;
    if (!isSigned)
        return static_cast<int32_t>(codeNum);
    if (codeNum & 1u)
        return static_cast<int32_t>((uint64_t{codeNum} + 1) / 2);
    return -static_cast<int32_t>(codeNum / 2);
}

void AVCBaseBitstream::SkipBytes(int n)
{
    for (int i = 0; i < n && !failed_; ++i)
        ReadBits(8);
}

void ExtractRbspWords(const uint8_t* bytes, uint32_t length, std::vector<uint32_t>& words, uint32_t& outLength)
{
    outLength = 0;
    // Zero-filled because the bytes are ORed in below.
    words.assign((uint64_t{length} + 4) / 4 + 1, 0);
    if (!bytes || length <= kStartCodeBytes)
        return;
    uint32_t kept = 0;
    int zeros = 0;
    for (uint32_t i = kStartCodeBytes; i < length; ++i) {
        const uint8_t b = bytes[i];
        const bool header = i < kStartCodeBytes + 2;
        // Drops the 03 that follows two zeros, so 00 00 03 01 becomes 00 00 01. The first two
        // bytes after the start code are exempt.
        if (!header && b == 0x03 && zeros >= 2) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        // The first byte lands in the top bits: 67 42 00 1E becomes 0x6742001E.
        words[kept / 4] |= uint32_t{b} << (8 * (3 - kept % 4));
        ++kept;
    }
    // Rounded up to whole words, so 9 kept bytes give 12; the padding reads as zero bits.
    outLength = (kept + 3) / 4 * 4;
}

// Returns 0 on success, -2 for another NAL type and -1 for other failures. Fields are written as
// they are read, so a failure can leave info partly filled, and values the stream omits, such as
// cropping, keep what the caller put there.
int ParseSequenceParameterSet(const uint8_t* data, uint32_t length, AVCSequenceInfo* info)
{
    if (!info)
        return -1;
    std::vector<uint32_t> words;
    uint32_t converted = 0;
    ExtractRbspWords(data, length, words, converted);
    AVCBaseBitstream bs(std::move(words), converted);

    const uint32_t header = bs.ReadBits(8);
    if (bs.Failed())
        return -1;
    if ((header & 0x1f) != kNalSequenceParameterSet)
        return -2;

    info->profile = static_cast<uint8_t>(bs.ReadBits(8));
    bs.SkipBytes(1); // constraint flags
    info->level = static_cast<uint8_t>(bs.ReadBits(8));
    bs.ReadExpGolomb(false); // seq_parameter_set_id
    if (bs.Failed())
        return -1;

    if (HasChromaInfo(info->profile)) {
        const int32_t chromaFormat = bs.ReadExpGolomb(false);
        if (bs.Failed() || chromaFormat < 0 || chromaFormat > 3)
            return -1;
        info->chromaFormat = chromaFormat;
        bool separateColourPlanes = false;
        if (chromaFormat == 3)
            separateColourPlanes = bs.ReadBit();
        const int64_t lumaDepth = int64_t{bs.ReadExpGolomb(false)} + 8;
        const int64_t chromaDepth = int64_t{bs.ReadExpGolomb(false)} + 8;
        // Separately coded 4:4:4 planes are refused along with depths outside 8..16. A coded 2
        // means 10 bits.
        if (bs.Failed() || lumaDepth < 8 || chromaDepth < 8 || lumaDepth > 16 || chromaDepth > 16 ||
            separateColourPlanes)
            return -1;
        info->lumaBitDepth = static_cast<int32_t>(lumaDepth);
        info->chromaBitDepth = static_cast<int32_t>(chromaDepth);
        bs.ReadBit(); // qpprime_y_zero_transform_bypass_flag
        if (bs.ReadBit()) {
            // The first six lists are 4x4 with 16 entries, the others 8x8 with 64; 4:4:4 has six
            // of the larger kind instead of two.
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists && !bs.Failed(); ++i) {
                if (bs.ReadBit())
                    SkipScalingList(bs, i < 6 ? 16 : 64);
            }
        }
    } else {
        info->chromaFormat = 1;
        info->lumaBitDepth = 8;
        info->chromaBitDepth = 8;
    }

    // The unsigned cast turns a negative result into a huge number, so the single upper bound
    // rejects it as well.
    const uint32_t log2MaxFrameNumMinus4 = static_cast<uint32_t>(bs.ReadExpGolomb(false));
    if (bs.Failed() || log2MaxFrameNumMinus4 > 12)
        return -1;
    const uint32_t pocType = static_cast<uint32_t>(bs.ReadExpGolomb(false));
    if (bs.Failed() || pocType > 2)
        return -1;
    // Type 2 codes no further fields, so it needs no branch.
    if (pocType == 0) {
        const uint32_t log2MaxPocLsbMinus4 = static_cast<uint32_t>(bs.ReadExpGolomb(false));
        if (bs.Failed() || log2MaxPocLsbMinus4 > 12)
            return -1;
    } else if (pocType == 1) {
        bs.ReadBit(); // delta_pic_order_always_zero_flag
        bs.ReadExpGolomb(true);
        bs.ReadExpGolomb(true);
        const uint32_t cycle = static_cast<uint32_t>(bs.ReadExpGolomb(false));
        if (bs.Failed() || cycle > 255)
            return -1;
        for (uint32_t i = 0; i < cycle && !bs.Failed(); ++i)
            bs.ReadExpGolomb(true);
    }

    const uint32_t maxRefFrames = static_cast<uint32_t>(bs.ReadExpGolomb(false));
    if (bs.Failed() || maxRefFrames > 16)
        return -1;
    bs.ReadBit(); // gaps_in_frame_num_value_allowed_flag

    const uint32_t widthMbsMinus1 = static_cast<uint32_t>(bs.ReadExpGolomb(false));
    const uint32_t heightMapUnitsMinus1 = static_cast<uint32_t>(bs.ReadExpGolomb(false));
    const bool frameMbsOnly = bs.ReadBit();
    if (bs.Failed())
        return -1;
    // Without frame_mbs_only a map unit covers 32 lines instead of 16: a coded 33 gives 34 * 32 =
    // 1088, the same height as a coded 67 in a frame-only stream.
    const int32_t fieldFactor = frameMbsOnly ? 1 : 2;
    const int32_t codedWidth = Scaled(widthMbsMinus1, 16);
    const int32_t codedHeight = Scaled(heightMapUnitsMinus1, 16 * fieldFactor);
    if (codedWidth < 0 || codedHeight < 0)
        return -1;
    info->codedWidth = codedWidth;
    info->codedHeight = codedHeight;
    info->fieldFactor = fieldFactor;
    if (!frameMbsOnly)
        bs.ReadBit(); // mb_adaptive_frame_field_flag

    bs.ReadBit(); // direct_8x8_inference_flag
    if (bs.ReadBit()) {
        // Stored in the stream's crop units, not in pixels: for frame-only 4:2:0, a cropBottom of
        // 4 takes 8 lines off 1088.
        info->cropLeft = bs.ReadExpGolomb(false);
        info->cropRight = bs.ReadExpGolomb(false);
        info->cropTop = bs.ReadExpGolomb(false);
        info->cropBottom = bs.ReadExpGolomb(false);
    }
    if (bs.Failed())
        return -1;

    if (bs.ReadBit()) {
        // The ratio starts at 1:1 and changes only for code 255, which is followed by an explicit
        // 16-bit width and height.
        info->sampleAspectWidth = 1;
        info->sampleAspectHeight = 1;
        if (bs.ReadBit()) {
            constexpr uint32_t kExtendedSar = 255;
            if (bs.ReadBits(8) == kExtendedSar) {
                info->sampleAspectWidth = static_cast<uint16_t>(bs.ReadBits(16));
                info->sampleAspectHeight = static_cast<uint16_t>(bs.ReadBits(16));
            }
        }
        if (bs.ReadBit())
            bs.ReadBit(); // overscan_appropriate_flag
        if (bs.ReadBit()) {
            bs.ReadBits(3); // video_format
            info->fullRange = static_cast<uint8_t>(bs.ReadBit());
            info->colourDescriptionPresent = static_cast<uint8_t>(bs.ReadBit());
            if (info->colourDescriptionPresent) {
                info->colourPrimaries = static_cast<uint8_t>(bs.ReadBits(8));
                info->transferCharacteristics = static_cast<uint8_t>(bs.ReadBits(8));
                info->matrixCoefficients = static_cast<uint8_t>(bs.ReadBits(8));
            }
        }
        if (bs.ReadBit()) {
            bs.ReadExpGolomb(false);
            bs.ReadExpGolomb(false);
        }
    }
    // A stream that ends inside the optional usability fields still fails, although the dimensions
    // are already in info.
    return bs.Failed() ? -1 : 0;
}

} // namespace MF_NAMESPACE
