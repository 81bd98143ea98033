#include "qmltypes.h"

#include "platform/mediaflux/qtmediafluxplayer.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <QtQml>

namespace nuvel {

void registerQmlTypes()
{
    // Types join this table as their classes arrive, keeping the start-up order.
    qmlRegisterUncreatableType<mediaflux::QTMediafluxPlayer>("Nuvel", 1, 0, "QTMediafluxPlayer",
                                                             QStringLiteral("QTMediafluxPlayer is owned by Mediaflux"));
    qmlRegisterType<mediaflux::QVQTSurfaceItem>("Mediaflux", 1, 0, "QVQTSurfaceItem");
}

} // namespace nuvel
