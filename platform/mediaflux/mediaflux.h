#pragma once

namespace mediaflux {

// Once per process, before the QML types are registered: starts GStreamer and
// registers the frame types for queued signals. Later calls do nothing.
void initialize();

} // namespace mediaflux
