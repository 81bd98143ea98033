// The HLS module's fragment reading over the input: the movie box read for
// the track set-up, then the input as a media segment of the video track and
// of a track the input does not name.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/airplay/urlplayback/HlsFragmentParser.h"

using namespace orvanti::pelorus::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HlsMovieSetup setup;
    (void)ReadHlsMovieBox(data, size, 532, &setup);
    std::vector<HlsFragmentSample> samples;
    HlsFragmentTrack track = setup.video;
    if (track.timescale == 0)
        track.timescale = 90000;
    (void)ParseHlsFragments(data, size, track, &samples, 10.0);
    for (const HlsFragmentSample& s : samples)
        if (s.offset > size || s.size > size - s.offset)
            __builtin_trap();
    HlsFragmentTrack other;
    other.trackId = 0;
    other.timescale = 1;
    samples.clear();
    (void)ParseHlsFragments(data, size, other, &samples, 0.0);
    return 0;
}
