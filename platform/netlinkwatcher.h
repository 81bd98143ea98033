#pragma once

namespace platform {

// A route-netlink socket subscribed to link, IPv4 address and IPv4 route
// changes of the network namespace it was opened in. It only says that
// something changed; readers take the new state from the interface list.
class NetlinkWatcher
{
public:
    NetlinkWatcher() = default;
    ~NetlinkWatcher();
    NetlinkWatcher(const NetlinkWatcher&) = delete;
    NetlinkWatcher& operator=(const NetlinkWatcher&) = delete;

    // Opens and binds the socket (non-blocking). Returns false with errno kept
    // in lastError() when the kernel refuses.
    [[nodiscard]] bool open();
    // The socket to watch for reading; -1 before a successful open().
    int fd() const { return socketFd; }
    int lastError() const { return error; }

    // Reads every pending message. True when one of them announced a change of
    // a link, an address or a route (an overrun counts as a change too).
    bool drain();

private:
    int socketFd = -1;
    int error = 0;
};

// Whether the routing table of this namespace has an IPv4 default route.
bool hasDefaultIpv4Route();

} // namespace platform
