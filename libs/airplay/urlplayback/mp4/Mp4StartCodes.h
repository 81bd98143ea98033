// The MP4 player's byte forms for the host: samples and parameter sets with
// length prefixes become start-code units, and an AAC track without a
// decoder configuration gets one built from its rate and channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanti::pelorus::sdk {

// Largest sample the player takes; a larger one refuses the file.
constexpr uint32_t kMp4MaxSampleBytes = 16 * 1024 * 1024;
// The host's configuration areas.
constexpr size_t kMp4MaxAudioConfigBytes = 128;
constexpr size_t kMp4MaxVideoConfigBytes = 512;

// Bytes a sample buffer needs for the largest sample in start-code form (two
// bytes more per unit with 2-byte lengths, a unit being at least 3 bytes);
// 0 when the sample is over kMp4MaxSampleBytes.
size_t Mp4SampleBufferSize(uint32_t largestSample, uint32_t nalLengthSize);

// Rewrites the units of `sample` (`length` bytes, room for `capacity`) with
// 00 00 00 01 in place of their lengths; gives the new length. A length with
// its top bit set, or one running past the sample, ends the rewrite there.
size_t Mp4ToStartCodes(uint8_t* sample, size_t length, size_t capacity, uint32_t nalLengthSize);

// Parameter sets each behind a two-byte length, into start-code form; false
// (and `out` empty) when the result exceeds kMp4MaxVideoConfigBytes.
[[nodiscard]] bool Mp4ParameterSetsToStartCodes(const uint8_t* sets, size_t length, std::vector<uint8_t>* out);

// The two-byte AudioSpecificConfig of AAC LC at `sampleRate` with `channels`.
std::vector<uint8_t> Mp4BuildAacConfig(uint32_t sampleRate, uint32_t channels);

} // namespace orvanti::pelorus::sdk
