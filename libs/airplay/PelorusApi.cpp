#include "libs/airplay/public/PelorusApi.h"

#include <map>
#include <mutex>
#include <openssl/ssl.h>

#include "libs/airplay/PelorusSharedTls.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

// Library-wide state shared by every API object.
std::mutex& LibraryMutex()
{
    static std::mutex mutex;
    return mutex;
}
int liveApiObjects = 0;
SSL_CTX* sharedTlsContext = nullptr;
// API objects that hold each server (copies share one): the last one to let
// go closes and deletes it. Under LibraryMutex.
std::map<RzPelorusServer*, int> serverHolders;

void HoldServer(RzPelorusServer* server)
{
    if (server)
        ++serverHolders[server];
}

// True when the caller was the server's last holder.
bool ReleaseServer(RzPelorusServer* server)
{
    auto holder = serverHolders.find(server);
    if (holder == serverHolders.end() || --holder->second > 0)
        return false;
    serverHolders.erase(holder);
    return true;
}

// Media fetches verify every server against the system's trusted roots
// (SSL_CERT_FILE and SSL_CERT_DIR are read here, once per context).
SSL_CTX* NewSharedTlsContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 || SSL_CTX_set_default_verify_paths(context) != 1) {
        MF_LOG() << "TLS client context not set up";
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    return context;
}

} // namespace

SSL_CTX* PelorusSharedTlsContext()
{
    std::lock_guard<std::mutex> lock(LibraryMutex());
    return sharedTlsContext;
}

// OpenSSL 3 locks itself: the locking callbacks of old releases are not needed.
PelorusApi::PelorusApi()
{
    std::lock_guard<std::mutex> lock(LibraryMutex());
    if (liveApiObjects == 0 && OPENSSL_init_ssl(0, nullptr) != 1)
        return;
    ++liveApiObjects;
    if (!sharedTlsContext)
        sharedTlsContext = NewSharedTlsContext();
}

PelorusApi::~PelorusApi()
{
    CloseServer();
    std::lock_guard<std::mutex> lock(LibraryMutex());
    if (liveApiObjects == 0)
        return;
    if (--liveApiObjects == 0 && sharedTlsContext) {
        SSL_CTX_free(sharedTlsContext);
        sharedTlsContext = nullptr;
    }
}

PelorusApi& PelorusApi::operator=(const PelorusApi& other)
{
    if (this == &other || server_ == other.server_)
        return *this;
    CloseServer();
    std::lock_guard<std::mutex> lock(LibraryMutex());
    server_ = other.server_;
    HoldServer(server_);
    return *this;
}

int PelorusApi::Init(PelorusInterface* host, const char* name, unsigned char featureSet, unsigned char ownResponder)
{
    // Without a host every sender callback would have nowhere to go.
    if (!host) {
        MF_LOG() << "Starting Server Failed";
        return -1;
    }
    RzPelorusServer* server = RzPelorusServer::GetInstance();
    if (server != server_) {
        CloseServer();
        std::lock_guard<std::mutex> lock(LibraryMutex());
        server_ = server;
        HoldServer(server_);
    }
    server_->featureSet = featureSet;
    if (server_->Start(host, ownResponder != 0) != 0) {
        MF_LOG() << "Starting Server Failed";
        return -1;
    }
    // The listeners stay open when the advertisement fails.
    if (server_->Advertise(name) != 0) {
        MF_LOG() << "MDNS Advertise Failed";
        return -1;
    }
    return 0;
}

int PelorusApi::ChangeSeverName(const char* name)
{
    return server_ ? server_->Advertise(name) : -1;
}

int PelorusApi::SetYouTubeBandWidth(int megabits)
{
    if (!server_)
        return -1;
    server_->mediaBandwidth = megabits;
    return 0;
}

int PelorusApi::SetMirroringQuality(PelorusInterfaceMirrorQuality_ quality)
{
    if (!server_)
        return -1;
    server_->mirroringQuality = quality;
    return 0;
}

int PelorusApi::SetDisconnectThreshold(int seconds)
{
    if (!server_)
        return -1;
    server_->disconnectThreshold = seconds;
    return 0;
}

int PelorusApi::SetPassword(const char* password, std::string deviceId)
{
    if (!server_ || !password)
        return -1;
    server_->SetPassword(password, deviceId);
    return 0;
}

int PelorusApi::SetPasswordType(PelorusInterfacePasswordType_ type)
{
    if (!server_)
        return -1;
    server_->SetPasswordType(type);
    if (type == ENUM_INTERFACE_PASSWORD_NONE || type == ENUM_INTERFACE_PASSWORD_PIN) {
        const std::string name = server_->ReceiverName();
        if (!name.empty())
            (void)server_->Advertise(name.c_str());
    }
    return 0;
}

void PelorusApi::CloseServer()
{
    if (!server_)
        return;
    RzPelorusServer* server = server_;
    server_ = nullptr;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(LibraryMutex());
        last = ReleaseServer(server);
    }
    // Closed outside the library lock: closing waits for the server's threads.
    if (last) {
        server->Close();
        delete server;
    }
}

int PelorusApi::RemoveClient(const std::string& deviceId)
{
    return server_ ? server_->RemoveClient(deviceId) : -1;
}

int PelorusApi::SetVolumeLevel(const std::string& deviceId, float level)
{
    (void)deviceId;
    (void)level;
    return server_ ? 0 : -1;
}

int PelorusApi::StopBroadcast()
{
    return server_ ? server_->StopBroadcast() : -1;
}

int PelorusApi::ResumeBroadcast()
{
    return server_ ? server_->ResumeBroadcast() : -1;
}

} // namespace orvanti::pelorus::sdk
