#include "signaling/signalinglimits.h"

namespace nuvel {

namespace {
constexpr qint64 kDefaultMaxMessageSize = 1024 * 1024;
}

qint64 maxSignalingMessageSize()
{
    static const qint64 size = kDefaultMaxMessageSize;
    return size;
}

} // namespace nuvel
