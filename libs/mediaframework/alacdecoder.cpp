/*
 * Turns one compressed Apple Lossless frame into interleaved little-endian PCM, with two output
 * channels even for a mono element. A parameter record fixes the frame length and Rice settings
 * and sizes the work vectors. Decoding then runs in stages: header and channel parameters,
 * split-off low bits, Rice-coded residuals, prediction, and finally stereo reconstruction with
 * byte output. The stages share one bit cursor and one overrun flag inside the decoder, so reads
 * must follow stream order and a decoder can handle only one frame at a time.
 */
#include "libs/mediaframework/alacdecoder.h"

#include <cstdio>
#include <cstring>

namespace MF_NAMESPACE {

namespace {

// Far above any sender's frame (AirPlay 352, the format's default 4,096); the
// record comes from the network, and six work buffers follow from it.
constexpr uint32_t kMaxFrameLength = 16384;
// Nine ones in a row escape to a raw value.
constexpr uint32_t kRiceThreshold = 8;

uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The low `bits` bits of v as a signed number.
int32_t SignExtend(int64_t v, int bits)
{
    // Moves the value's own sign bit up to bit 31, then lets the arithmetic right shift copy it
    // down: 0xFFFF with 16 bits becomes 0xFFFF0000 and then -1. The callers keep bits within 1 to
    // 32, because 0 would shift by the full word width.
    const int shift = 32 - bits;
    return static_cast<int32_t>(static_cast<uint32_t>(v) << shift) >> shift;
}

int FloorLog2(uint64_t v)
{
    // v must not be 0, for which the builtin is undefined; callers either add 3 or test for 0
    // first. For example, 13 gives 3.
    return 63 - __builtin_clzll(v);
}

void StepBack(AlacDecoder* d, int bits)
{
    d->bitPosition = d->bitPosition >= static_cast<size_t>(bits) ? d->bitPosition - bits : 0;
}

// Counts 1 bits up to the first 0 (consumed), stopping after `limit` ones.
uint32_t CountOnes(AlacDecoder* d, uint32_t limit)
{
    uint32_t x = 0;
    // With a limit of 8 this can return 9, meaning nine ones were read and no closing 0 was
    // consumed; the caller takes that as the escape.
    while (x <= limit) {
        if (d->bitPosition >= d->inputBits) {
            d->overrun = true;
            return x;
        }
        const uint8_t byte = d->input[d->bitPosition >> 3];
        const bool one = (byte >> (7 - (d->bitPosition & 7))) & 1;
        ++d->bitPosition;
        if (!one)
            break;
        ++x;
    }
    return x;
}

// Decodes one adaptive Golomb value: the count of leading ones times (2^k - 1), plus a k-bit tail.
// With k = 3, two ones and a tail of 5 the result is 2 * 7 + 5 - 1 = 18. A tail of 0 or 1 adds
// nothing and uses only k - 1 bits.
uint32_t AlacEntropyDecodeValue(AlacDecoder* d, int r, int k, uint32_t mask)
{
    uint32_t x = CountOnes(d, kRiceThreshold);
    if (x > kRiceThreshold)
        return r > 0 ? AlacReadBits(d, r) : 0;
    // For k = 1 the multiplier is 1 and there is no tail, so the count of ones is the value.
    if (k == 1)
        return x;
    const uint32_t e = AlacReadBits(d, k);
    const uint32_t v = x * (((1u << k) - 1) & mask);
    if (e > 1)
        return v + e - 1;
    // The last bit read already belongs to the next code, so it goes back; without this the rest
    // of the frame would be read one bit out of step.
    StepBack(d, 1);
    return v;
}

// False when a run of zeros would pass the end of the buffer.
bool AlacEntropyRiceDecode(AlacDecoder* d, int32_t* buffer, uint32_t count, int r, int initialHistory, int kb,
                           int multiplier)
{
    // Running mean of the decoded values, scaled by 512. It cannot turn negative: the multiplier
    // is at most 255 * 7 / 4 = 446, so each update removes less than the whole history.
    int64_t history = initialHistory;
    uint32_t signModifier = 0;
    const uint32_t runMask = kb >= 32 ? 0xffffffffu : (1u << kb) - 1;
    for (uint32_t i = 0; i < count; ++i) {
        // The mean picks the code width: a history of 5120 gives 10 + 3 = 13 and so k = 3. Adding
        // 3 keeps k at 1 or more before the limit kb applies.
        int k = FloorLog2(static_cast<uint64_t>(history >> 9) + 3);
        if (k > kb)
            k = kb;
        if (k > 31)
            k = 31;
        // The sum is formed in 64 bits because an escaped 32-bit value plus the modifier could
        // wrap. The lowest bit then holds the sign: 0, 1, 2, 3, 4 become 0, -1, 1, -2, 2.
        const uint64_t d64 = uint64_t(AlacEntropyDecodeValue(d, r, k, 0xffffffffu)) + signModifier;
        int64_t residual = static_cast<int64_t>((d64 + 1) / 2);
        if (d64 & 1)
            residual = -residual;
        buffer[i] = static_cast<int32_t>(residual);
        signModifier = 0;
        if (d64 > 0xffff)
            history = 0xffff;
        else
            history += static_cast<int64_t>(d64) * multiplier - ((history * multiplier) >> 9);

        // A low mean announces a coded run of zeros, which may have length 0. After the last
        // residual no run is coded, so reading one there would eat bits of the next channel.
        if (history < 128 && i + 1 < count) {
            const int kr = (history == 0 ? 8 : 7 - FloorLog2(static_cast<uint64_t>(history)))
                + static_cast<int>((history + 16) / 64);
            const uint32_t n = AlacEntropyDecodeValue(d, 16, kr > 31 ? 31 : kr, runMask);
            if (n > 0) {
                // Only count - i - 1 entries follow index i. With count 10 and i = 6 a run of 3
                // fits and a run of 4 is refused before memset could write past the buffer.
                if (n >= count - i)
                    return false;
                std::memset(buffer + i + 1, 0, size_t(n) * sizeof(int32_t));
                i += n;
            }
            // The residual after such a run cannot be zero, or it would have been part of the run,
            // so it is coded one lower and the 1 is added back on the next pass.
            signModifier = n <= 0xffff ? 1 : 0;
            history = 0;
        }
        if (d->overrun)
            return false;
    }
    return true;
}

// Rebuilds samples from residuals with a filter of c taps whose coefficients adapt after each
// sample. The coefficients are changed in place and must therefore be read anew for each frame.
// The result has to match the encoder bit for bit, since an error in one sample feeds into those
// after it.
void AlacPredictFir(const int32_t* residuals, int32_t* samples, uint32_t count, int r, int16_t* coefficients, int c,
                    int q)
{
    if (count == 0)
        return;
    samples[0] = residuals[0];
    if (c == 0) {
        std::memcpy(samples + 1, residuals + 1, (count - 1) * sizeof(int32_t));
        return;
    }
    // Here 31 selects plain delta coding rather than 31 taps: each sample is the previous one plus
    // its residual, and the coefficients are not used.
    if (c == 31) {
        for (uint32_t i = 1; i < count; ++i)
            samples[i] = SignExtend(int64_t(samples[i - 1]) + residuals[i], r);
        return;
    }
    // The first c samples have too little history for the filter and are delta coded. In a frame
    // shorter than that, say count 5 with c = 8, this stops at index 4 and the filter loop does
    // not run.
    const uint32_t warmUp = static_cast<uint32_t>(c) < count - 1 ? c : count - 1;
    for (uint32_t i = 1; i <= warmUp; ++i)
        samples[i] = SignExtend(int64_t(samples[i - 1]) + residuals[i], r);
    // Adds one half before the shift by q, for example 256 for q = 9; q = 0 is kept apart because
    // 1 << -1 is undefined.
    const int64_t rounding = q > 0 ? int64_t(1) << (q - 1) : 0;
    for (uint32_t i = c + 1; i < count; ++i) {
        // The window covers c + 1 earlier samples, the newest at window[c]. With c = 4 and i = 10
        // it starts at samples[5], and coefficients[0] weights samples[9] - samples[5].
        const int32_t* window = samples + i - c - 1; // window[0] is the base
        const int32_t base = window[0];
        int64_t sum = 0;
        for (int j = 0; j < c; ++j)
            sum += int64_t(window[c - j] - base) * coefficients[j];
        // 32-bit wrap as the format's reference arithmetic has it.
        const int32_t predicted = static_cast<int32_t>(static_cast<uint32_t>(sum + rounding)) >> q;
        int32_t e = residuals[i];
        samples[i] = SignExtend(int64_t(predicted) + base + e, r);
        // A positive residual means the prediction was too low, so coefficients move by one step,
        // oldest tap first, until the error is used up. With base 100, window[1] = 60, q = 2 and e
        // = 25, the last coefficient drops by 1 and e falls by 40 >> 2 to 15.
        if (e > 0) {
            for (int j = c - 1, s = 1; j >= 0 && e > 0; --j, ++s) {
                const int32_t diff = base - window[s];
                const int sign = (diff > 0) - (diff < 0);
                coefficients[j] = static_cast<int16_t>(coefficients[j] - sign);
                e -= s * ((diff * sign) >> q);
            }
        } else if (e < 0) {
            // The product is negative or zero here, and the shift rounds it downwards: -5 >> 2 is
            // -2, while 5 >> 2 above is 1. Folding both branches into one on absolute values would
            // change the decoded samples.
            for (int j = c - 1, s = 1; j >= 0 && e < 0; --j, ++s) {
                const int32_t diff = base - window[s];
                const int sign = -((diff > 0) - (diff < 0));
                coefficients[j] = static_cast<int16_t>(coefficients[j] - sign);
                e -= s * ((diff * sign) >> q);
            }
        }
    }
}

// Undoes the encoder's stereo decorrelation in place (a := left, b := right).
void Decorrelate(int32_t* a, int32_t* b, uint32_t count, int shift, int weight)
{
    if (weight == 0)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t mid = a[i];
        const int64_t difference = b[i];
        // With mid 110, difference 20, weight 1 and shift 1, right is 110 - 10 = 100 and left is
        // 120. The shift comes from an 8-bit field, so it is capped at 63 to stay defined.
        const int64_t right = mid - ((difference * weight) >> (shift > 63 ? 63 : shift));
        a[i] = static_cast<int32_t>(right + difference);
        b[i] = static_cast<int32_t>(right);
    }
}

// Decorrelation has to come first, because it applies to the samples without their split-off low
// bits. Those bits are then appended, and a mono element is written to both sides.
void AlacDeinterlace24(AlacDecoder* d, uint32_t count, bool pair, int shift, int weight, int wastedBytes,
                       uint8_t* out)
{
    if (pair)
        Decorrelate(d->samplesA.data(), d->samplesB.data(), count, shift, weight);
    const int wastedBits = wastedBytes * 8;
    const uint32_t mask = wastedBits ? ~(0xffffffffu << wastedBits) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t left = static_cast<uint32_t>(d->samplesA[i]);
        uint32_t right = pair ? static_cast<uint32_t>(d->samplesB[i]) : left;
        if (wastedBits) {
            // With one split-off byte, a sample of 0x1234 and low bits 0x56 give 0x123456.
            left = (left << wastedBits) | (static_cast<uint32_t>(d->wastedA[i]) & mask);
            const int32_t rw = pair ? d->wastedB[i] : d->wastedA[i];
            right = (right << wastedBits) | (static_cast<uint32_t>(rw) & mask);
        }
        uint8_t* p = out + size_t(i) * 6;
        p[0] = uint8_t(left);
        p[1] = uint8_t(left >> 8);
        p[2] = uint8_t(left >> 16);
        p[3] = uint8_t(right);
        p[4] = uint8_t(right >> 8);
        p[5] = uint8_t(right >> 16);
    }
}

void Write16(AlacDecoder* d, uint32_t count, bool pair, int shift, int weight, uint8_t* out)
{
    if (pair)
        Decorrelate(d->samplesA.data(), d->samplesB.data(), count, shift, weight);
    for (uint32_t i = 0; i < count; ++i) {
        const auto left = static_cast<uint16_t>(d->samplesA[i]);
        const auto right = pair ? static_cast<uint16_t>(d->samplesB[i]) : left;
        uint8_t* p = out + size_t(i) * 4;
        p[0] = uint8_t(left);
        p[1] = uint8_t(left >> 8);
        p[2] = uint8_t(right);
        p[3] = uint8_t(right >> 8);
    }
}

// A raw sample of `bits` bits, sign-extended.
int32_t ReadRawSample(AlacDecoder* d, int bits)
{
    if (bits <= 16)
        return SignExtend(AlacReadBits(d, bits), bits);
    const uint32_t high = AlacReadBits(d, 16);
    const uint32_t low = AlacReadBits(d, bits - 16);
    return SignExtend((int64_t(high) << (bits - 16)) | low, bits);
}

// One channel's settings from the frame header. The coefficient count is a 5-bit field, at most
// 31, so the array cannot overflow.
struct ChannelParams {
    int predictionType;
    int quantShift;
    int riceModifier;
    int coefficientCount;
    int16_t coefficients[32];
};

// Reads past the end yield 0 and set the overrun flag, so a single check after the last field is
// enough.
bool ReadChannelParams(AlacDecoder* d, ChannelParams* p)
{
    p->predictionType = static_cast<int>(AlacReadBits(d, 4));
    p->quantShift = static_cast<int>(AlacReadBits(d, 4));
    p->riceModifier = static_cast<int>(AlacReadBits(d, 3));
    p->coefficientCount = static_cast<int>(AlacReadBits(d, 5));
    for (int i = 0; i < p->coefficientCount; ++i)
        p->coefficients[i] = static_cast<int16_t>(AlacReadBits(d, 16));
    return !d->overrun;
}

} // namespace

// The caller owns the result and releases it with AlacFreeDecoder. The length check covers the
// last word read, word 11, which ends at byte 48.
AlacDecoder* AlacCreateDecoder(const uint8_t* record, size_t size)
{
    if (!record || size < kAlacRecordBytes)
        return nullptr;
    auto word = [record](int i) { return ReadLe32(record + 4 * i); };
    const uint32_t frameLength = word(1);
    if (frameLength == 0 || frameLength > kMaxFrameLength)
        return nullptr;
    auto* d = new AlacDecoder;
    d->frameLength = frameLength;
    d->compatibleVersion = static_cast<uint8_t>(word(2));
    d->sampleSize = static_cast<uint8_t>(word(3));
    d->pb = static_cast<uint8_t>(word(4));
    d->mb = static_cast<uint8_t>(word(5));
    d->kb = static_cast<uint8_t>(word(6));
    d->numChannels = static_cast<uint8_t>(word(7));
    d->maxRun = static_cast<uint16_t>(word(8));
    d->maxFrameBytes = word(9);
    d->avgBitRate = word(10);
    d->sampleRate = word(11);
    d->channels = 2;
    // 4 bytes per pair for 16-bit samples, 6 for 24-bit.
    d->bytesPerSamplePair = (d->sampleSize / 8) * 2;
    AlacAllocateBuffers(d);
    return d;
}

void AlacFreeDecoder(AlacDecoder* decoder)
{
    delete decoder;
}

void AlacAllocateBuffers(AlacDecoder* decoder)
{
    // The vectors hold frameLength entries, and AlacDecodeFrame refuses a larger count, so its
    // loops need no further bounds checks.
    const size_t n = decoder->frameLength;
    for (auto* v : {&decoder->residualA, &decoder->residualB, &decoder->samplesA, &decoder->samplesB,
                    &decoder->wastedA, &decoder->wastedB})
        v->assign(n, 0);
}

uint32_t AlacReadBits(AlacDecoder* d, int n)
{
    if (n <= 0)
        return 0;
    if (n > 16) {
        const uint32_t high = AlacReadBits(d, 16);
        return (high << (n - 16)) | AlacReadBits(d, n - 16);
    }
    // The cursor is parked at the end and the flag stays set until the next frame starts, so
    // callers may do several reads before checking it.
    if (d->bitPosition + n > d->inputBits) {
        d->overrun = true;
        d->bitPosition = d->inputBits;
        return 0;
    }
    // Up to 16 bits span at most three bytes.
    const size_t byte = d->bitPosition >> 3;
    // Counts the bytes left, including the current one, so that the window never loads beyond the
    // input.
    const size_t available = (d->inputBits >> 3) - byte;
    uint32_t window = uint32_t(d->input[byte]) << 16;
    if (available > 1)
        window |= uint32_t(d->input[byte + 1]) << 8;
    if (available > 2)
        window |= d->input[byte + 2];
    // The window is 24 bits wide: at offset 5 a 4-bit read shifts right by 24 - 5 - 4 = 15. Even
    // offset 7 with 16 bits needs only 23.
    const int offset = static_cast<int>(d->bitPosition & 7);
    d->bitPosition += n;
    return (window >> (24 - offset - n)) & ((1u << n) - 1);
}

// The length is cleared first and set last, and output is written only after the final overrun
// check, so a refused frame reports 0 bytes and leaves output untouched.
void AlacDecodeFrame(AlacDecoder* d, const uint8_t* frame, size_t frameBytes, uint8_t* output,
                     int32_t* outputLength)
{
    *outputLength = 0;
    if (!d || !frame || !output)
        return;
    d->input = frame;
    d->inputBits = frameBytes * 8;
    d->bitPosition = 0;
    d->overrun = false;

    const uint32_t elementType = AlacReadBits(d, 3);
    if (elementType > 1)
        return;
    const bool pair = elementType == 1;
    // These 16 header bits are not used, but they must be consumed for the flags after them to
    // line up.
    AlacReadBits(d, 4);
    AlacReadBits(d, 12);
    const bool hasSize = AlacReadBits(d, 1) != 0;
    const int wastedBytes = static_cast<int>(AlacReadBits(d, 2));
    const bool notCompressed = AlacReadBits(d, 1) != 0;
    uint32_t count = d->frameLength;
    if (hasSize)
        count = AlacReadBits(d, 32);
    if (d->overrun || count > d->frameLength)
        return;

    const int sampleSize = d->sampleSize;
    if (sampleSize == 20 || sampleSize == 32) {
        std::printf("FIXME: unimplemented sample size %i\n", sampleSize);
        std::fflush(stdout);
        return;
    }
    if (sampleSize != 16 && sampleSize != 24)
        return;

    int shift = 0;
    int weight = 0;
    int usedWasted = 0;
    if (!notCompressed) {
        // Width of a residual. A 24-bit pair with one split-off byte gives 24 - 8 + 1 = 17, the
        // extra bit being for the difference of two channels.
        const int r = sampleSize - 8 * wastedBytes + (pair ? 1 : 0);
        if (r <= 0 || r > 32)
            return;
        // Single-channel elements carry these two bytes as well (always zero).
        shift = static_cast<int>(AlacReadBits(d, 8));
        weight = static_cast<int>(AlacReadBits(d, 8));
        // The parameters of both channels come before the low bits and residuals in the stream, so
        // they are all read before any channel is decoded.
        ChannelParams params[2];
        const int channelCount = pair ? 2 : 1;
        for (int ch = 0; ch < channelCount; ++ch)
            if (!ReadChannelParams(d, &params[ch]))
                return;
        if (wastedBytes) {
            usedWasted = wastedBytes;
            // The low bits of a pair alternate between the channels sample by sample, unlike the
            // residuals, which follow one whole channel at a time.
            for (uint32_t i = 0; i < count; ++i) {
                d->wastedA[i] = static_cast<int32_t>(AlacReadBits(d, 8 * wastedBytes));
                if (pair)
                    d->wastedB[i] = static_cast<int32_t>(AlacReadBits(d, 8 * wastedBytes));
            }
            if (d->overrun)
                return;
        }
        int32_t* residuals[2] = {d->residualA.data(), d->residualB.data()};
        int32_t* samples[2] = {d->samplesA.data(), d->samplesB.data()};
        for (int ch = 0; ch < channelCount; ++ch) {
            ChannelParams& p = params[ch];
            if (!AlacEntropyRiceDecode(d, residuals[ch], count, r, d->mb, d->kb, d->pb * p.riceModifier / 4))
                return;
            if (p.predictionType == 0) {
                AlacPredictFir(residuals[ch], samples[ch], count, r, p.coefficients, p.coefficientCount,
                               p.quantShift);
            } else {
                std::printf("FIXME: unhandled predicition type: %i\n", p.predictionType);
                std::fflush(stdout);
            }
        }
    } else {
        // Raw samples arrive at full width. Shift, weight and usedWasted are still 0, so the
        // writers neither decorrelate nor append low bits.
        for (uint32_t i = 0; i < count; ++i) {
            d->samplesA[i] = ReadRawSample(d, sampleSize);
            if (pair)
                d->samplesB[i] = ReadRawSample(d, sampleSize);
        }
    }
    if (d->overrun)
        return;

    if (sampleSize == 16)
        Write16(d, count, pair, shift, weight, output);
    else
        AlacDeinterlace24(d, count, pair, shift, weight, usedWasted, output);
    *outputLength = static_cast<int32_t>(count) * d->bytesPerSamplePair;
}

} // namespace MF_NAMESPACE
