/*
 * Passes the public calls on to one server object that several RembrelApi objects can share. Init
 * obtains it, starts it and then advertises it; CloseServer deletes it. The forwarding methods
 * return -1 while server_ is null.
 */
#include "libs/googlecast/public/RembrelApi.h"

#include <mutex>
#include <openssl/ssl.h>

#include "libs/googlecast/RembrelServer.h"
#include "libs/runtime/log.h"

namespace orvanti::rembrel::sdk {

namespace {

std::mutex& LibraryMutex()
{
    // Built on first use, so even a RembrelApi constructed during static initialisation finds a
    // ready mutex.
    static std::mutex mutex;
    return mutex;
}
// Live RembrelApi objects. OpenSSL 3 initialises and locks itself, so the
// count only decides when the first object initialises it.
int liveApiObjects = 0;

} // namespace

RembrelApi::RembrelApi()
{
    std::lock_guard<std::mutex> lock(LibraryMutex());
    // A failure leaves the count untouched, so the next object to be constructed tries again.
    if (liveApiObjects == 0 && OPENSSL_init_ssl(0, nullptr) != 1)
        return;
    ++liveApiObjects;
}

RembrelApi::~RembrelApi()
{
    CloseServer();
    std::lock_guard<std::mutex> lock(LibraryMutex());
    if (liveApiObjects > 0)
        --liveApiObjects;
}

int RembrelApi::Init(RembrelInterface* host, const char* name)
{
    server_ = RembrelServer::GetInstance();
    if (!server_) {
        MF_LOG() << "Server Instance Creation Failed";
        return -1;
    }
    // When this or the advertising step fails, server_ stays set; CloseServer or the destructor
    // then deletes the server.
    const int started = server_->Start(host);
    if (started != 0) {
        MF_LOG() << "Starting Server Failed";
        return started;
    }
    const int advertised = server_->StartAdvertising(name);
    if (advertised != 0) {
        MF_LOG() << "MDNS Advertise Failed";
        return advertised;
    }
    return 0;
}

void RembrelApi::CloseServer()
{
    if (!server_)
        return;
    // Another RembrelApi may have closed the shared server already.
    if (RembrelServer::Existing() == server_)
        delete server_;
    // Cleared whether or not this object did the deleting, so its later calls return -1 until Init
    // runs again.
    server_ = nullptr;
}

int RembrelApi::RemoveClient(const std::string& clientId)
{
    return server_ ? server_->RemoveClient(clientId) : -1;
}

int RembrelApi::ChangeSeverName(const char* name)
{
    return server_ ? server_->StartAdvertising(name) : -1;
}

int RembrelApi::ResumeBroadcast()
{
    return server_ ? server_->StartAdvertising(server_->ReceiverName().c_str()) : -1;
}

int RembrelApi::StopBroadcast()
{
    return server_ ? server_->StopBroadcast() : -1;
}

} // namespace orvanti::rembrel::sdk
