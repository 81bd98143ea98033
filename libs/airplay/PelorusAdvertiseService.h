// Advertisement through the platform's DNS-SD service: the DNS-SD client
// library (avahi's compatibility library here) is loaded by name on first use,
// so a machine without it still runs the receiver and only the registration
// fails. At most one registration per service; the server's accept loop feeds
// the replies through the sockets of the registrations.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "libs/airplay/PelorusAdvertisement.h"

typedef struct _DNSServiceRef_t* DNSServiceRef;

namespace orvanti::pelorus::sdk {

class PelorusAdvertiseService {
public:
    PelorusAdvertiseService() = default;
    ~PelorusAdvertiseService();
    PelorusAdvertiseService(const PelorusAdvertiseService&) = delete;
    PelorusAdvertiseService& operator=(const PelorusAdvertiseService&) = delete;

    // The DNS-SD error code, 0 when registered.
    int advertiseAirplayService(const char* name, int port, PelorusTxtSet txt);
    int advertiseRAOPService(const char* name, int port, PelorusTxtSet txt);
    // 0, or -1 when nothing is registered under the service.
    int removeAirplayService();
    int removeRAOPService();
    // The registration's socket, -1 when there is none.
    int airplayServiceSocket();
    int raopServiceSocket();
    // Handles what is waiting on the registration's socket; the reply callback
    // runs inside. 0, or -1 without a registration or on an error.
    int processAirplayServiceResult();
    int processRAOPServiceResult();

private:
    int Advertise(const char* key, const char* type, const char* function, const char* name, int port,
                  const PelorusTxtSet& txt);
    int Remove(const char* key);
    int SocketOf(const char* key);
    int Process(const char* key);

    std::mutex tableLock_;
    std::map<std::string, DNSServiceRef> table_;
};

} // namespace orvanti::pelorus::sdk
