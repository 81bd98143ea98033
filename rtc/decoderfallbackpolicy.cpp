/*
 * Counts failed key frames; a result that is neither an error nor a fallback request clears the
 * count.
 */
#include "rtc/decoderfallbackpolicy.h"

#include "rtc/videodecoder.h"

namespace qvrtc {

DecoderFallbackPolicy::Decision DecoderFallbackPolicy::onPrimaryResult(int32_t result, bool keyFrame)
{
    if (result == WEBRTC_VIDEO_CODEC_FALLBACK_SOFTWARE)
        return Decision::Switch;
    if (result != WEBRTC_VIDEO_CODEC_ERROR) {
        m_keyFrameErrors = 0;
        return Decision::Keep;
    }
    if (keyFrame)
        ++m_keyFrameErrors;
    // The count survives a Switch, so further errors keep answering Switch until reset() or a good
    // result.
    return m_keyFrameErrors >= kMaxConsecutiveKeyFrameErrors ? Decision::Switch : Decision::Keep;
}

} // namespace qvrtc
