// The fragmented-MP4 side of the HLS module: the codec set-up and track
// defaults from a movie box, and the samples of one track in a media
// segment's movie fragments, both read through the box tree reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanti::pelorus::sdk {

struct HlsFragmentSample {
    bool key = false;
    // Offset of the sample's bytes in the segment.
    uint64_t offset = 0;
    // Seconds on the playlist's time line.
    double time = 0.0;
    uint32_t size = 0;
    int reserved = 0;
};

// One track of the movie: its ID picks its fragments' "traf".
struct HlsFragmentTrack {
    uint32_t trackId = 0;
    uint32_t timescale = 0;
    // The movie's "trex" defaults for the track.
    uint32_t defaultDuration = 0;
    uint32_t defaultSize = 0;
    uint32_t defaultFlags = 0;
};

struct HlsMovieSetup {
    HlsFragmentTrack video;
    HlsFragmentTrack audio;
    bool hasVideo = false;
    bool hasAudio = false;
    // 00 00 00 01 SPS 00 00 00 01 PPS; empty when the sets did not fit.
    std::vector<uint8_t> parameterSets;
    std::vector<uint8_t> audioConfig;
    // Bytes of each NAL unit's length in the video samples.
    uint32_t nalLengthSize = 4;
};

// Longest AudioSpecificConfig taken.
constexpr size_t kHlsMaxAudioConfig = 128;
// Most samples taken from one segment (each needs a byte of the segment at
// least, save empty ones): a bound on what a run's count can ask for.
constexpr size_t kHlsMaxSegmentSamples = 1u << 20;

// Reads a movie box ("moov" with its header); parameter sets longer than
// `parameterSetCapacity` are not taken. False when the bytes hold no movie.
bool ReadHlsMovieBox(const uint8_t* data, size_t size, size_t parameterSetCapacity, HlsMovieSetup* setup);

// Appends the samples of `track` in every "moof" of the segment; the first
// recorded sample is placed at `segmentStart` seconds, the others keep their
// distance from it. Returns 0.
int ParseHlsFragments(const uint8_t* data, size_t size, const HlsFragmentTrack& track,
                      std::vector<HlsFragmentSample>* samples, double segmentStart);

} // namespace orvanti::pelorus::sdk
