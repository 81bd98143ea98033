#include "platform/mediaflux/mediaflux.h"

#include "platform/mediaflux/videoframe.h"

#include <gst/gst.h>

#include <mutex>

namespace mediaflux {

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        qRegisterMetaType<std::shared_ptr<VideoDataFrame>>();
        // Signals declared inside the adapters' namespaces name the type without ours.
        qRegisterMetaType<std::shared_ptr<VideoDataFrame>>("std::shared_ptr<VideoDataFrame>");
        qRegisterMetaType<std::shared_ptr<EncodedVideoFrame>>();
        qRegisterMetaType<std::shared_ptr<EncodedVideoFrame>>("std::shared_ptr<EncodedVideoFrame>");
    });
}

} // namespace mediaflux
