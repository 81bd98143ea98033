#pragma once

#include <QtGlobal>

namespace nuvel {

// The largest signalling message the receiver takes in, in bytes (compact JSON,
// or one WebSocket message). Read once and kept: both the GUI thread and the
// signalling thread ask for it.
qint64 maxSignalingMessageSize();

} // namespace nuvel
