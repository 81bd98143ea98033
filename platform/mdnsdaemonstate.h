#pragma once

namespace platform {

// The state of the machine's mDNS daemon (avahi) as its D-Bus interface
// reports it. Blocking: call it off the GUI thread.
class MdnsDaemonState
{
public:
    enum State {
        Unknown, // no system bus, a failed query, or a state the daemon calls a collision or failure
        Starting, // registering its host records
        Running,
        Stopped, // not on the system bus
    };

    // timeoutMs bounds the D-Bus call to the daemon.
    static State query(int timeoutMs = 5000);
};

} // namespace platform
