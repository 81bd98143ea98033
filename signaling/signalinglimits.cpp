#include "signaling/signalinglimits.h"

#include "app/core/appconfigurationmanager.h"

#include <QDebug>

namespace nuvel {

namespace {
constexpr qint64 kDefaultMaxMessageSize = 1024 * 1024;
}

qint64 maxSignalingMessageSize()
{
    // First asked on the GUI thread, when the signalling thread is created.
    static const qint64 size = [] {
        const int configured = AppConfigurationManager::instance()->signalingMaxMessageSize();
        if (configured > 0)
            return qint64(configured);
        // Zero would refuse every message and cut the receiver off.
        qWarning().noquote() << Q_FUNC_INFO << "[App configuration] signaling/maxmessagesize is not a positive size;"
                             << "using" << kDefaultMaxMessageSize;
        return kDefaultMaxMessageSize;
    }();
    return size;
}

} // namespace nuvel
