#include "qmltypes.h"

#include <QtQml>

namespace nuvel {

void registerQmlTypes()
{
    // Types join this table as their classes arrive, keeping the start-up order.
}

} // namespace nuvel
