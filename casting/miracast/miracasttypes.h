// Values the Miracast adapter's signals carry between its threads.
#pragma once

#include "casting/common/connectionref.h"

#include <QMetaType>

#include <memory>

namespace miracast {

class CustomTolvaneConnectionInterface;
using ConnectionRef = std::weak_ptr<CustomTolvaneConnectionInterface>;

} // namespace miracast

Q_DECLARE_METATYPE(miracast::ConnectionRef)
