/*
 * Registers a DNS-SD service with its TXT entries and keeps the resulting reference in a map under
 * one fixed key. A caller watches serviceSocket() and calls processResult() when it is readable,
 * which lets the library deliver its reply to serviceReplyCallback. The methods that touch the map
 * hold registrationLock_, so a registration can be replaced or withdrawn from another thread.
 */
#include "libs/googlecast/RembrelAdvertiseService.h"

#include <dns_sd.h>
#include <netinet/in.h>
#include <poll.h>

#include "libs/platform/dnssd.h"
#include "libs/runtime/log.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr const char* kRegistrationKey = "googlecast";
constexpr const char* kInstancePrefix = "Chromecast-Ultra-";

// Runs inside processResult(), while registrationLock_ is held. The mutex is not recursive, so
// nothing here may call back into the service.
void DNSSD_API serviceReplyCallback(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType errorCode, const char*,
                                    const char* regtype, const char*, void*)
{
    if (errorCode == kDNSServiceErr_NameConflict)
        MF_LOG() << "Rembrel Detected Name Conflict: " << (regtype ? regtype : "");
    else if (errorCode != kDNSServiceErr_NoError)
        MF_LOG() << "Rembrel Detected Service Error: " << (regtype ? regtype : "");
}

} // namespace

RembrelAdvertiseService::~RembrelAdvertiseService()
{
    std::lock_guard<std::mutex> lock(registrationLock_);
    for (auto& entry : registrations_)
        Library().deallocate(entry.second);
    registrations_.clear();
}

int RembrelAdvertiseService::advertiseGoogleCastService(const std::map<std::string, std::string>& txt, int port)
{
    const DnsSd& dnssd = Library();
    if (!dnssd.loaded) {
        MF_LOG() << "Error: RembrelAdvertiseService::advertiseGoogleCastService DNSServiceRegister: "
                 << kDNSServiceErr_Unknown;
        return kDNSServiceErr_Unknown;
    }
    TXTRecordRef record;
    // A null buffer of length 0 makes the library allocate the record's storage, so each exit
    // below has to release it.
    dnssd.txtCreate(&record, 0, nullptr);
    for (const auto& entry : txt) {
        // The length parameter is a uint8_t, so 255 bytes is the longest value; unchecked, a size
        // of 256 would be cast to 0.
        const DNSServiceErrorType set
            = entry.second.size() > 255 ? kDNSServiceErr_BadParam
                                        : dnssd.txtSetValue(&record, entry.first.c_str(),
                                                            static_cast<uint8_t>(entry.second.size()),
                                                            entry.second.data());
        if (set != kDNSServiceErr_NoError) {
            MF_LOG() << "Error: RembrelAdvertiseService::advertiseGoogleCastService TXTRecordSetValue "
                     << entry.first << ": " << set;
            dnssd.txtDeallocate(&record);
            return set;
        }
    }
    const auto id = txt.find("id");
    const std::string instance = std::string(kInstancePrefix) + (id != txt.end() ? id->second : std::string());
    // The port goes in network byte order, as DNSServiceRegister expects. Success here means only
    // that the request was accepted; a name conflict is reported later through the callback.
    DNSServiceRef reference = nullptr;
    // avahi's layer refuses every flag, so none is given.
    const DNSServiceErrorType result = dnssd.registerService(
        &reference, 0, 0, instance.c_str(), kRegistrationType, nullptr, nullptr, htons(static_cast<uint16_t>(port)),
        dnssd.txtGetLength(&record), dnssd.txtGetBytes(&record), &serviceReplyCallback, nullptr);
    if (result != kDNSServiceErr_NoError) {
        MF_LOG() << "Error: RembrelAdvertiseService::advertiseGoogleCastService DNSServiceRegister: " << result;
        if (reference)
            dnssd.deallocate(reference);
    } else {
        std::lock_guard<std::mutex> lock(registrationLock_);
        // A new key starts with a null reference. The old registration is released only after the
        // new one succeeded, so a failed call leaves the old one in place.
        auto& slot = registrations_[kRegistrationKey];
        if (slot)
            dnssd.deallocate(slot);
        slot = reference;
    }
    // Released only now because the register call reads the record's bytes through a pointer into
    // it.
    dnssd.txtDeallocate(&record);
    return result;
}

int RembrelAdvertiseService::stop()
{
    std::lock_guard<std::mutex> lock(registrationLock_);
    const auto found = registrations_.find(kRegistrationKey);
    if (found == registrations_.end())
        return -1;
    Library().deallocate(found->second);
    // Erasing the entry keeps a second stop() or the destructor from deallocating the same
    // reference again.
    registrations_.erase(found);
    return 0;
}

int RembrelAdvertiseService::serviceSocket()
{
    std::lock_guard<std::mutex> lock(registrationLock_);
    const auto found = registrations_.find(kRegistrationKey);
    return found == registrations_.end() ? -1 : Library().sockFd(found->second);
}

int RembrelAdvertiseService::processResult()
{
    std::lock_guard<std::mutex> lock(registrationLock_);
    const auto found = registrations_.find(kRegistrationKey);
    if (found == registrations_.end())
        return -1;
    // The registration may have been replaced since its socket was seen
    // readable; processing blocks until something arrives, so look again.
    pollfd ready{Library().sockFd(found->second), POLLIN, 0};
    // The timeout of 0 makes this a pure check: with nothing waiting the call returns 0 without
    // touching the library.
    if (ready.fd < 0 || ::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN))
        return 0;
    return Library().processResult(found->second) == kDNSServiceErr_NoError ? 0 : -1;
}

} // namespace orvanti::rembrel::sdk
