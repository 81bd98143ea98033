// Values the AirPlay adapter's signals carry between its threads.
#pragma once

#include "casting/common/connectionref.h"

#include <QMetaType>

#include <memory>

namespace airplay {

enum ServiceState : int {
    Stopped = 0,
    Starting = 1,
    Started = 2,
    Stopping = 3,
};

// How far a sender's media has come, as its connection reports it.
enum MediaProgress : int {
    // Its player fetches a playlist or a file's header first.
    PlayerLoading = 0,
    // Its first picture or sound was decoded, or its player plays.
    MediaStarted = 1,
    // Its player stopped; MediaStarted comes again when it plays again.
    PlayerStopped = 2,
};

// The application's mirroring-quality setting, 0 to 2.
using MirrorQualityType = int;

class CustomPelorusConnectionInterface;
using ConnectionRef = std::weak_ptr<CustomPelorusConnectionInterface>;
using casting::sameConnection;

} // namespace airplay

Q_DECLARE_METATYPE(airplay::ServiceState)
Q_DECLARE_METATYPE(airplay::MediaProgress)
Q_DECLARE_METATYPE(airplay::ConnectionRef)
