#pragma once

namespace platform {

// SIGTERM and SIGINT as a readable descriptor, so that the event loop can end
// the program as its own Exit does. A second signal ends the process at once.
namespace termination_signals {

// Installs the handlers; returns the descriptor that becomes readable at the
// first signal, or -1 when it cannot be made.
int install();

// The first signal that arrived, or 0.
int received();

} // namespace termination_signals

} // namespace platform
