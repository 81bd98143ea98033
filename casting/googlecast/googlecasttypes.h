// Values the Google Cast adapter's signals carry between its threads.
#pragma once

#include "casting/common/connectionref.h"

#include <QMetaType>

#include <memory>

namespace googlecast {

enum Status : int {
    Stopping = 0,
    Stopped = 1,
    Starting = 2,
    Started = 3,
    Paused = 4, // the server runs; its advertisement is withdrawn
};

class CustomRembrelConnectionInterface;
using ConnectionRef = std::weak_ptr<CustomRembrelConnectionInterface>;

} // namespace googlecast

Q_DECLARE_METATYPE(googlecast::Status)
Q_DECLARE_METATYPE(googlecast::ConnectionRef)
