#pragma once

#include <cstdint>

namespace qvrtc {

// When a stream leaves the hardware decoder for the software one: at once
// when the hardware decoder asks for it, or after a run of key frames it
// failed without a good picture in between. Errors on other pictures do not
// count: a key frame is what a decoder in trouble is given to recover.
class DecoderFallbackPolicy {
public:
    static constexpr int kMaxConsecutiveKeyFrameErrors = 4;
    enum class Decision { Keep, Switch };

    Decision onPrimaryResult(int32_t result, bool keyFrame);
    void reset() { m_keyFrameErrors = 0; }

private:
    int m_keyFrameErrors = 0;
};

} // namespace qvrtc
