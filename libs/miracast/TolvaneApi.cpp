#include "libs/miracast/public/TolvaneApi.h"

#include "libs/miracast/TolvaneServer.h"
#include "libs/runtime/log.h"

namespace orvanti::tolvane::sdk {

TolvaneApi::TolvaneApi() = default;

TolvaneApi::~TolvaneApi()
{
    CloseServer();
}

TolvaneApi& TolvaneApi::operator=(const TolvaneApi& other)
{
    server_ = other.server_;
    return *this;
}

int TolvaneApi::Init(TolvaneInterface* host, const char* name, char* address, TolvaneWFDMode_ mode)
{
    server_ = TolvaneServer::GetInstance();
    if (!server_) {
        MF_LOG() << "Server Instance Creation Failed";
        return -1;
    }
    // A second Init replaces the running sink, which reads the settings.
    if (server_->Started())
        server_->StopServer();
    server_->SetIdentity(name ? name : "", address ? address : "", mode);
    server_->LoadSettings();
    const int started = server_->StartServer(host);
    if (started != 0) {
        MF_LOG() << "Starting Server Failed";
        return started;
    }
    return 0;
}

void TolvaneApi::CloseServer()
{
    if (!server_)
        return;
    // Another TolvaneApi may have closed the shared server already.
    if (TolvaneServer::Existing() == server_)
        delete server_;
    server_ = nullptr;
}

int TolvaneApi::RemoveClient(const std::string& clientId)
{
    return server_ ? server_->RemoveClient(clientId) : -1;
}

int TolvaneApi::GetPacketstatistics(const std::string& clientId, int64_t* received, int64_t* lost)
{
    return server_ ? server_->PacketStatistics(clientId, received, lost) : -1;
}

int TolvaneApi::ChangeServerName(const char*)
{
    return server_ ? 0 : -1;
}

int TolvaneApi::SetDHCPAddressAndRange(std::string address, std::string rangeStart, std::string rangeEnd)
{
    server_ = TolvaneServer::GetInstance();
    if (!server_)
        return -1;
    server_->SetDhcp(address, rangeStart, rangeEnd);
    if (server_->Started())
        server_->Restart();
    return 0;
}

int TolvaneApi::SetPasswordType(TolvaneInterfacePasswordType_ type)
{
    server_ = TolvaneServer::GetInstance();
    if (!server_)
        return -1;
    // A restart drops every source: only a new pairing method is worth it.
    const bool changed = server_->PasswordType() != type;
    server_->SetPasswordType(type);
    if (changed && server_->Started())
        server_->Restart();
    return 0;
}

int TolvaneApi::SetMirroringQuality(TolvaneInterfaceMirrorQuality_ quality)
{
    if (!server_)
        return -1;
    server_->SetQuality(quality);
    return 0;
}

int TolvaneApi::SetNumSimultaneousConnectionsAllowed(int limit)
{
    if (!server_)
        return -1;
    TolvaneServer::connectionLimit = limit;
    return 0;
}

} // namespace orvanti::tolvane::sdk
