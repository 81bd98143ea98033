// What makes the receiver visible to Miracast sources and reports them: the
// server starts and stops it, and it tells the server when a source has
// announced its RTSP session and when that session has ended.
#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>
#include <string>

namespace orvanti::tolvane::sdk {

using TolvaneDeviceAddress = std::array<uint8_t, 6>;

// "%02x" six times.
std::string TolvaneDeviceId(const TolvaneDeviceAddress& address);

struct TolvaneSessionAnnouncement {
    sockaddr_storage local{};  // the receiver's own address towards the source
    sockaddr_storage source{}; // the source's address
    uint16_t rtspPort = 0;
    std::wstring friendlyName;
    TolvaneDeviceAddress device{};
};

class TolvaneSinkEvents {
public:
    virtual void SessionConnected(const TolvaneSessionAnnouncement& announcement) = 0;
    virtual void SessionEnded(const TolvaneDeviceAddress& device) = 0;
    // Whether the device's session is under way or announced and about to
    // start (its slot is then not given up for a newcomer, nor by a restart).
    virtual bool SessionRunning(const TolvaneDeviceAddress& device) = 0;

protected:
    ~TolvaneSinkEvents() = default;
};

class TolvaneSinkControl {
public:
    virtual ~TolvaneSinkControl() = default;
    // 0 when the sink runs; -1 when it cannot (logged).
    virtual int Start(const std::string& receiverName) = 0;
    // Ends every source's announcement channel; no event follows.
    virtual void Stop() = 0;
    // Serves again as after Start, but keeps the announcement channels that
    // may still lead to a session: those not announced yet (their own
    // deadline closes them) and those whose session runs or is on its way.
    virtual int Restart(const std::string& receiverName) = 0;
};

} // namespace orvanti::tolvane::sdk
