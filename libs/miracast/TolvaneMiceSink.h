// The sink control of Miracast over infrastructure: a TCP listener for the
// sources' connection-establishment messages and its DNS-SD registration,
// served by one thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libs/miracast/TolvaneMiceMessage.h"
#include "libs/miracast/TolvaneSinkControl.h"
#include "libs/runtime/thread.h"

typedef struct _DNSServiceRef_t* DNSServiceRef;

namespace orvanti::tolvane::sdk {

class TolvaneMiceSink : public TolvaneSinkControl {
public:
    // Open announcement connections at once, in all and from one address;
    // a newcomer beyond either takes the place of the oldest connection
    // without a running session, or is closed when there is none.
    static constexpr size_t kMaxConnections = 16;
    static constexpr size_t kMaxPerAddress = 4;
    // A connection that has not announced its session by then is closed.
    static constexpr int64_t kAnnounceDeadlineMs = 5000;
    static constexpr const char* kServiceType = "_display._tcp";

    TolvaneMiceSink(TolvaneSinkEvents* events, uint16_t port, std::string containerId);
    ~TolvaneMiceSink() override;

    int Start(const std::string& receiverName) override;
    void Stop() override;
    int Restart(const std::string& receiverName) override;

private:
    struct Peer {
        int socket = -1;
        uint32_t address = 0; // the source's IPv4 address, network order
        int64_t acceptedMs = 0;
        std::vector<uint8_t> pending;
        bool announced = false;
        TolvaneDeviceAddress device{};
    };

    // Opens the listener unless it is open, registers and starts the thread.
    int Serve(const std::string& receiverName);
    // Ends the thread and the registration; the connections stay.
    void Pause();
    static bool RunOnce(void* self);
    void Poll();
    void Accept();
    // False when the connection is to be closed.
    bool Read(Peer& peer);
    bool Handle(Peer& peer, const TolvaneMiceMessage& message);
    void Close(size_t index);
    // Closes the oldest connection without a running session, from `address`
    // only when given; false when every one has a running session.
    bool MakeRoom(const uint32_t* address);
    void CloseLate();
    void Register(const std::string& receiverName);

    TolvaneSinkEvents* events_;
    uint16_t port_;
    std::string containerId_;
    int listener_ = -1;
    DNSServiceRef registration_ = nullptr;
    std::vector<Peer> peers_;
    TolvaneThread* thread_ = nullptr;
    bool limitLogged_ = false;
};

} // namespace orvanti::tolvane::sdk
