/*
 * Registers two services with DNS-SD and keeps each live DNSServiceRef in a table under a fixed
 * key. The public methods differ just in the key and service type they pass on; the private
 * helpers register, withdraw, look up the socket and read replies. Registering does not wait for
 * the daemon's answer: the caller watches the socket and then calls the matching process method,
 * which runs serviceReplyCallback on the calling thread. One mutex guards the table, so the calls
 * may come from different threads.
 */
#include "libs/airplay/PelorusAdvertiseService.h"

#include <dns_sd.h>
#include <netinet/in.h>
#include <poll.h>

#include "libs/platform/dnssd.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr const char* kAirplayKey = "servers.airplay";
constexpr const char* kRaopKey = "servers.raop";

// Runs inside Process() while tableLock_ is held, so it must not call back into the service: the
// mutex is not recursive. An error reported here is logged and the registration stays in the table
// until it is removed.
void DNSSD_API serviceReplyCallback(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType errorCode, const char*,
                                    const char* regtype, const char*, void*)
{
    if (errorCode == kDNSServiceErr_NameConflict)
        MF_LOG() << "Pelorus Detected Name Conflict: " << (regtype ? regtype : "");
    else if (errorCode != kDNSServiceErr_NoError)
        MF_LOG() << "Pelorus Detected Service Error: " << (regtype ? regtype : "");
}

} // namespace

PelorusAdvertiseService::~PelorusAdvertiseService()
{
    // Deallocating a reference withdraws the service and closes its socket, so descriptors handed
    // out earlier are dead after this.
    std::lock_guard<std::mutex> lock(tableLock_);
    for (auto& entry : table_)
        Library().deallocate(entry.second);
    table_.clear();
}

int PelorusAdvertiseService::advertiseAirplayService(const char* name, int port, PelorusTxtSet txt)
{
    return Advertise(kAirplayKey, "_airplay._tcp", "advertiseAirplayService", name, port, txt);
}

int PelorusAdvertiseService::advertiseRAOPService(const char* name, int port, PelorusTxtSet txt)
{
    return Advertise(kRaopKey, "_raop._tcp", "advertiseRAOPService", name, port, txt);
}

int PelorusAdvertiseService::removeAirplayService()
{
    return Remove(kAirplayKey);
}

int PelorusAdvertiseService::removeRAOPService()
{
    return Remove(kRaopKey);
}

int PelorusAdvertiseService::airplayServiceSocket()
{
    return SocketOf(kAirplayKey);
}

int PelorusAdvertiseService::raopServiceSocket()
{
    return SocketOf(kRaopKey);
}

int PelorusAdvertiseService::processAirplayServiceResult()
{
    return Process(kAirplayKey);
}

int PelorusAdvertiseService::processRAOPServiceResult()
{
    return Process(kRaopKey);
}

int PelorusAdvertiseService::Advertise(const char* key, const char* type, const char* function, const char* name,
                                       int port, const PelorusTxtSet& txt)
{
    // A client library that could not be loaded gives an ordinary error code, before any record
    // exists that would need freeing.
    const DnsSd& dnssd = Library();
    if (!dnssd.loaded) {
        MF_LOG() << "Error: PelorusAdvertiseService::" << function
                 << " DNSServiceRegister: " << kDNSServiceErr_Unknown;
        return kDNSServiceErr_Unknown;
    }
    TXTRecordRef record;
    // Size 0 with a null buffer lets the library allocate the record's storage itself, which is
    // why the record is deallocated below on both outcomes.
    dnssd.txtCreate(&record, 0, nullptr);
    // A TXT value's length travels in one byte. A 256-byte value would be cast to length 0, so
    // longer values are skipped before the cast.
    for (const auto& entry : txt) {
        // A value the library refuses is left out.
        if (entry.second.size() <= 255)
            (void)dnssd.txtSetValue(&record, entry.first.c_str(), static_cast<uint8_t>(entry.second.size()),
                                    entry.second.data());
    }
    DNSServiceRef reference = nullptr;
    // avahi's layer refuses every flag, so none is given.
    const DNSServiceErrorType result = dnssd.registerService(
        &reference, 0, 0, name ? name : "", type, nullptr, nullptr, htons(static_cast<uint16_t>(port)),
        dnssd.txtGetLength(&record), dnssd.txtGetBytes(&record), &serviceReplyCallback, nullptr);
    if (result != kDNSServiceErr_NoError) {
        MF_LOG() << "Error: PelorusAdvertiseService::" << function << " DNSServiceRegister: " << result;
        if (reference)
            dnssd.deallocate(reference);
    } else {
        std::lock_guard<std::mutex> lock(tableLock_);
        // A second registration under the same key is dropped here although the result is still 0.
        // To publish a new name or TXT set, remove the old registration first.
        if (!table_.emplace(key, reference).second)
            dnssd.deallocate(reference); // the registration already held stays
    }
    dnssd.txtDeallocate(&record);
    return result;
}

int PelorusAdvertiseService::Remove(const char* key)
{
    std::lock_guard<std::mutex> lock(tableLock_);
    const auto found = table_.find(key);
    if (found == table_.end())
        return -1;
    // The reference is read from the table entry, so it is released before the entry is erased.
    Library().deallocate(found->second);
    table_.erase(found);
    return 0;
}

// The descriptor belongs to the registration: a caller may poll it, but must not close it, and it
// ends with Remove().
int PelorusAdvertiseService::SocketOf(const char* key)
{
    std::lock_guard<std::mutex> lock(tableLock_);
    const auto found = table_.find(key);
    return found == table_.end() ? -1 : Library().sockFd(found->second);
}

int PelorusAdvertiseService::Process(const char* key)
{
    std::lock_guard<std::mutex> lock(tableLock_);
    const auto found = table_.find(key);
    if (found == table_.end())
        return -1;
    // The registration may have been replaced since the caller saw its socket
    // readable; processing blocks until something arrives, so look again.
    pollfd ready{Library().sockFd(found->second), POLLIN, 0};
    // A zero timeout makes this a pure check. Nothing waiting counts as success and returns 0, so
    // a stale wake-up does no harm.
    if (ready.fd < 0 || ::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN))
        return 0;
    return Library().processResult(found->second) == kDNSServiceErr_NoError ? 0 : -1;
}

} // namespace orvanti::pelorus::sdk
