#pragma once

#include <QString>

namespace qvrtc {

// Fixed texts of the engine's connection state values, for the logs.
QString iceConnectionStateText(int state);
QString iceGatheringStateText(int state);
QString peerConnectionStateText(int state);
QString signalingStateText(int state);

} // namespace qvrtc
