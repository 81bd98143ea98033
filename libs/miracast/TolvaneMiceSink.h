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
    // Open announcement connections at once; more are closed on accept.
    static constexpr size_t kMaxConnections = 16;
    static constexpr const char* kServiceType = "_display._tcp";

    TolvaneMiceSink(TolvaneSinkEvents* events, uint16_t port, std::string containerId);
    ~TolvaneMiceSink() override;

    int Start(const std::string& receiverName) override;
    void Stop() override;

private:
    struct Peer {
        int socket = -1;
        std::vector<uint8_t> pending;
        bool announced = false;
        TolvaneDeviceAddress device{};
    };

    static bool RunOnce(void* self);
    void Poll();
    void Accept();
    // False when the connection is to be closed.
    bool Read(Peer& peer);
    bool Handle(Peer& peer, const TolvaneMiceMessage& message);
    void Close(size_t index);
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
