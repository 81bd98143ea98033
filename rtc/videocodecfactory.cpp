/*
 * Default support checks for decoder and encoder factories, answered from each factory's own
 * format list; a request with reference scaling is refused before that list is fetched.
 */
#include "rtc/videocodecfactory.h"

namespace qvrtc {

bool VideoDecoderFactory::QueryCodecSupport(const SdpVideoFormat& format, bool referenceScaling) const
{
    return !referenceScaling && isFormatSupported(GetSupportedFormats(), format);
}

bool VideoEncoderFactory::QueryCodecSupport(const SdpVideoFormat& format, bool referenceScaling) const
{
    return !referenceScaling && isFormatSupported(GetSupportedFormats(), format);
}

} // namespace qvrtc
