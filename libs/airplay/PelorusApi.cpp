#include "libs/airplay/public/PelorusApi.h"

#include <mutex>
#include <openssl/ssl.h>

#include "libs/airplay/PelorusSharedTls.h"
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
        sharedTlsContext = SSL_CTX_new(TLS_client_method());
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
    server_ = other.server_;
    return *this;
}

int PelorusApi::Init(PelorusInterface* host, const char* name, unsigned char featureSet, unsigned char ownResponder)
{
    (void)host;
    (void)name;
    (void)featureSet;
    (void)ownResponder;
    // The listening server is not part of this build yet, so it cannot start.
    MF_LOG() << "Starting Server Failed";
    return -1;
}

int PelorusApi::ChangeSeverName(const char* name)
{
    (void)name;
    return server_ ? 0 : -1;
}

int PelorusApi::SetYouTubeBandWidth(int megabits)
{
    (void)megabits;
    return server_ ? 0 : -1;
}

int PelorusApi::SetMirroringQuality(PelorusInterfaceMirrorQuality_ quality)
{
    (void)quality;
    return server_ ? 0 : -1;
}

int PelorusApi::SetDisconnectThreshold(int seconds)
{
    (void)seconds;
    return server_ ? 0 : -1;
}

int PelorusApi::SetPassword(const char* password, std::string deviceId)
{
    (void)deviceId;
    if (!server_ || !password)
        return -1;
    return 0;
}

int PelorusApi::SetPasswordType(PelorusInterfacePasswordType_ type)
{
    (void)type;
    return server_ ? 0 : -1;
}

void PelorusApi::CloseServer()
{
    if (!server_)
        return;
    server_ = nullptr;
}

int PelorusApi::RemoveClient(const std::string& deviceId)
{
    (void)deviceId;
    return -1;
}

int PelorusApi::SetVolumeLevel(const std::string& deviceId, float level)
{
    (void)deviceId;
    (void)level;
    return server_ ? 0 : -1;
}

int PelorusApi::StopBroadcast()
{
    return server_ ? 0 : -1;
}

int PelorusApi::ResumeBroadcast()
{
    return server_ ? 0 : -1;
}

} // namespace orvanti::pelorus::sdk
