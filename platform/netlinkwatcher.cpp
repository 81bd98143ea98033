/*
 * Reports that the network setup may have changed, and whether an IPv4 default route exists. After
 * open, the owner waits for fd to become readable and calls drain, which empties the queue and
 * reduces it to one yes or no. The route check does not use the socket: it reads the kernel's
 * table afresh on each call.
 */
#include "platform/netlinkwatcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {

NetlinkWatcher::~NetlinkWatcher()
{
    if (socketFd >= 0)
        ::close(socketFd);
}

bool NetlinkWatcher::open()
{
    if (socketFd >= 0)
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        error = errno;
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
        // Saved before close, which may overwrite errno.
        error = errno;
        ::close(fd);
        return false;
    }
    // Stored only after bind succeeds, so a failed open leaves -1 behind and can be tried again.
    socketFd = fd;
    return true;
}

bool NetlinkWatcher::drain()
{
    if (socketFd < 0)
        return false;
    bool changed = false;
    // One read can bring several messages, and their headers are used in place, hence the
    // alignment.
    alignas(nlmsghdr) char buffer[16384];
    // Runs until the queue is empty, when the non-blocking recv fails with EAGAIN and the loop
    // ends.
    for (;;) {
        const ssize_t received = ::recv(socketFd, buffer, sizeof(buffer), 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            // The kernel dropped messages: the state must be read again anyway.
            if (errno == ENOBUFS)
                changed = true;
            break;
        }
        if (received == 0)
            break;
        int length = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            switch (header->nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK:
            case RTM_NEWADDR:
            case RTM_DELADDR:
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                changed = true;
                break;
            default:
                break;
            }
        }
    }
    return changed;
}

bool hasDefaultIpv4Route()
{
    // /proc/net follows the reader's network namespace.
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line); // column titles
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        // The column is hexadecimal: "0003" has bit 0 set, so that route is up.
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        const bool up = flagBits & 0x1; // RTF_UP
        if (up && destination == "00000000" && mask == "00000000")
            return true;
    }
    // Also the answer when the table cannot be opened, since no line is read then.
    return false;
}

} // namespace platform
