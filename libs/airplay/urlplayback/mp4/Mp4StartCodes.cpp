/*
 * Converts length-prefixed video units to start-code form, samples in place and parameter sets
 * into a new vector, and builds a short AAC configuration.
 */
#include "libs/airplay/urlplayback/mp4/Mp4StartCodes.h"

#include <cstring>

namespace orvanti::pelorus::sdk {

namespace {
const uint8_t kStartCode[4] = {0, 0, 0, 1};
} // namespace

size_t Mp4SampleBufferSize(uint32_t largestSample, uint32_t nalLengthSize)
{
    if (largestSample > kMp4MaxSampleBytes)
        return 0;
    // A largest sample of 9 bytes may hold three 3-byte units; 2 * (3 + 1) adds 8, giving 17.
    size_t growth = nalLengthSize == 2 ? 2 * (size_t(largestSample) / 3 + 1) : 0;
    return size_t(largestSample) + growth;
}

size_t Mp4ToStartCodes(uint8_t* sample, size_t length, size_t capacity, uint32_t nalLengthSize)
{
    const size_t prefix = nalLengthSize == 2 ? 2 : 4;
    size_t at = 0;
    while (length - at >= prefix) {
        uint32_t unit = 0;
        for (size_t i = 0; i < prefix; ++i)
            unit = (unit << 8) | sample[at + i];
        // Compared with what remains after the prefix, so `at` never passes `length`.
        if ((prefix == 4 && (unit & 0x80000000u)) || unit > length - at - prefix)
            break;
        if (prefix == 2) {
            if (capacity - length < 2)
                break;
            // A 4-byte start code replaces a 2-byte length, so the rest moves up by two; 4-byte
            // lengths are overwritten where they stand.
            std::memmove(sample + at + 4, sample + at + 2, length - at - 2);
            length += 2;
        }
        std::memcpy(sample + at, kStartCode, 4);
        at += 4 + unit;
    }
    return length;
}

bool Mp4ParameterSetsToStartCodes(const uint8_t* sets, size_t length, std::vector<uint8_t>* out)
{
    out->clear();
    for (size_t at = 0; length - at >= 2;) {
        const size_t unit = (size_t(sets[at]) << 8) | sets[at + 1];
        if (unit > length - at - 2)
            break;
        out->insert(out->end(), kStartCode, kStartCode + 4);
        out->insert(out->end(), sets + at + 2, sets + at + 2 + unit);
        at += 2 + unit;
    }
    if (out->size() > kMp4MaxVideoConfigBytes) {
        out->clear();
        return false;
    }
    return true;
}

std::vector<uint8_t> Mp4BuildAacConfig(uint32_t sampleRate, uint32_t channels)
{
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    // Stays 12 for a rate not in the table.
    uint32_t index = 12;
    for (uint32_t i = 0; i < 12; ++i)
        if (kRates[i] == sampleRate)
            index = i;
    // 48000 Hz has index 3, so two channels give 0x11 0x90.
    return {uint8_t(0x10 + index / 2), uint8_t((index % 2) * 128 + (channels & 0x0f) * 8)};
}

} // namespace orvanti::pelorus::sdk
