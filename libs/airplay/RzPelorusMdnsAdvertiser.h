// The library's own multicast DNS responder, for hosts without a DNS-SD
// service: it announces the services handed to it with their PTR, TXT, SRV,
// A and NSEC records when it starts and whenever a query asks for one of the
// service types, and says goodbye when it stops. No probing, no cache, no
// unicast answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "libs/airplay/PelorusAdvertisement.h"
#include "libs/airplay/PelorusMdnsAnswerPacer.h"
#include "libs/airplay/PelorusMdnsMessage.h"
#include "libs/runtime/thread.h"

namespace orvanti::pelorus::sdk {

struct MdnsService {
    std::string type;     // "_airplay._tcp.local"
    std::string instance; // one label
    uint16_t queryType = kMdnsTypePtr;
    uint16_t port = 0;
    std::vector<std::string> txt; // "key=value", in descending key order
};

class RzPelorusMdnsAdvertiseService {
public:
    RzPelorusMdnsAdvertiseService() = default;
    ~RzPelorusMdnsAdvertiseService();
    RzPelorusMdnsAdvertiseService(const RzPelorusMdnsAdvertiseService&) = delete;
    RzPelorusMdnsAdvertiseService& operator=(const RzPelorusMdnsAdvertiseService&) = delete;

    // Opens the socket on port 5353 in the group 224.0.0.251; 0 or -1.
    int init();
    bool socketOpen() const { return socket_ >= 0; }
    void closeSocket();
    // Only while no responder thread runs.
    int addService(const std::string& instance, const std::string& type, uint16_t port, PelorusTxtSet txt);
    void setHostName(const std::string& name) { hostName_ = name; }
    // Clears the stop flag and starts the responder thread; 0 or -1.
    int start();
    // Ends the thread (which says goodbye) and forgets the services.
    void stop();

    // The thread's body.
    void run();
    int announce();
    int sendMessage(const MdnsHeader& header, const std::vector<MdnsRecord>& records);
    // `interfaceIndex` receives the index of the interface the message came in on (0 when unknown).
    int receiveMessage(MdnsHeader* header, std::vector<MdnsRecord>* entries, unsigned* interfaceIndex);

    // The messages as they go out; `address` null leaves the A record out.
    static void Announcement(const std::vector<MdnsService>& services, const std::string& host,
                             const uint8_t* address, MdnsHeader* header, std::vector<MdnsRecord>* records);
    static void Goodbye(const std::vector<MdnsService>& services, const uint8_t ownerMac[6], MdnsHeader* header,
                        std::vector<MdnsRecord>* records);
    // Whether a received message with questions holds an entry whose name is a
    // service type byte for byte and whose type is the service's query type.
    static bool AsksFor(const std::vector<MdnsService>& services, const MdnsHeader& header,
                        const std::vector<MdnsRecord>& entries);
    // The service types such a message asks for, each once.
    static std::vector<std::string> AskedTypes(const std::vector<MdnsService>& services, const MdnsHeader& header,
                                               const std::vector<MdnsRecord>& entries);

private:
    std::string hostName_;
    ThreadHandle* thread_ = nullptr;
    int socket_ = -1;
    sockaddr_in group_{};
    std::vector<MdnsService> services_; // in the order added
    std::atomic<bool> stop_{false};
    uint8_t ownerMac_[6] = {};
    // The thread's own: the records' host name and address.
    std::string recordHost_;
    uint8_t address_[4] = {};
    bool haveAddress_ = false;
    MdnsAnswerPacer pacer_;
};

} // namespace orvanti::pelorus::sdk
