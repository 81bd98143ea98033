// The DNS-SD registration of the Cast service through the platform's client
// library (loaded by name). At most one registration; the server thread feeds
// the daemon's replies through the registration's socket, never blocking.
#pragma once

#include <map>
#include <mutex>
#include <string>

typedef struct _DNSServiceRef_t* DNSServiceRef;

namespace orvanti::rembrel::sdk {

class RembrelAdvertiseService {
public:
    static constexpr const char* kRegistrationType = "_googlecast._tcp.,_674A0243,_0F5096E8,_96084372,_DC4AF9FD";

    RembrelAdvertiseService() = default;
    // Withdraws the registration.
    ~RembrelAdvertiseService();
    RembrelAdvertiseService(const RembrelAdvertiseService&) = delete;
    RembrelAdvertiseService& operator=(const RembrelAdvertiseService&) = delete;

    // Registers the service with the TXT entries in key order; the DNS-SD
    // error code, 0 when registered. A value that does not fit a TXT string
    // fails the registration.
    int advertiseGoogleCastService(const std::map<std::string, std::string>& txt, int port);
    // 0 when a registration was withdrawn, -1 when there was none.
    int stop();
    // The registration's socket, -1 without one.
    int serviceSocket();
    // Handles what the daemon sent, when anything waits; the reply callback
    // runs inside. 0, or -1 without a registration or on an error.
    int processResult();

private:
    std::mutex registrationLock_;
    std::map<std::string, DNSServiceRef> registrations_;
};

} // namespace orvanti::rembrel::sdk
