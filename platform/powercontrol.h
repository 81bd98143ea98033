#pragma once

#include <string>

namespace platform {

// Restarts or powers off the machine through logind's manager on the system
// bus. The calls are not interactive: logind grants or refuses them from its
// policy and never asks for a password. Blocking for at most the time-out.
class PowerControl
{
public:
    struct Result
    {
        bool accepted = false;
        // The D-Bus error name when not accepted.
        std::string error;
    };

    // Long enough for a loaded logind, short enough that a stalled one does
    // not hold the GUI thread for D-Bus's own 25 s.
    static constexpr int kTimeoutMs = 5000;

    [[nodiscard]] static Result reboot(int timeoutMs = kTimeoutMs);
    [[nodiscard]] static Result powerOff(int timeoutMs = kTimeoutMs);
};

} // namespace platform
