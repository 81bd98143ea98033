// The steady-sound measure on made signals: it passes a steady tone after a
// silent lead, and fails what the program must not play: short gaps, a level
// off by more than 3 dB, another frequency.
#include "steadysound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace steadysound;

struct Signal {
    const char* name;
    double frequency;
    double gain;     // against the sent level
    int gapMs;       // silence at the start of every 200 ms, 0 none
    bool steady;
};

std::vector<int16_t> Make(const Signal& s, double leadSeconds, double seconds)
{
    std::vector<int16_t> stereo;
    const int lead = static_cast<int>(leadSeconds * kRate);
    const int total = lead + static_cast<int>(seconds * kRate);
    for (int i = 0; i < total; ++i) {
        const int at = i - lead;
        const bool silent = at < 0 || (s.gapMs && at % (kRate / 5) < s.gapMs * kRate / 1000);
        const auto v = silent ? int16_t(0)
                              : int16_t(std::lround(s.gain * kFfmpegSinePeak * std::sin(2 * M_PI * s.frequency * at / kRate)));
        stereo.push_back(v);
        stereo.push_back(v);
    }
    return stereo;
}

TEST(SteadySound, TellsASteadyToneFromWhatIsNot)
{
    for (const Signal& s : {Signal {"steady", 1000, 1.0, 0, true}, Signal {"2 dB low", 1000, 0.79, 0, true},
                            Signal {"5 ms gaps", 1000, 1.0, 5, false}, Signal {"20 ms gaps", 1000, 1.0, 20, false},
                            Signal {"6 dB low", 1000, 0.5, 0, false}, Signal {"1100 Hz", 1100, 1.0, 0, false}}) {
        SCOPED_TRACE(s.name);
        const Result r = Analyse(Make(s, 2.0, 11.0), 1000, SineRms(kFfmpegSinePeak));
        EXPECT_EQ(r.steady(), s.steady) << r.describe();
        if (s.steady)
            EXPECT_NEAR(r.leadSeconds, 2.0, 0.11) << r.describe();
    }
    // Less than the ten seconds after the onset is not steady either.
    EXPECT_FALSE(Analyse(Make({"short", 1000, 1.0, 0, true}, 0, 8.0), 1000, SineRms(kFfmpegSinePeak)).steady());
}

} // namespace
