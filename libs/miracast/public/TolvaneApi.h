// The Miracast receiver library's control class. Results: 0 success, negative failure.
#pragma once

#include <cstdint>
#include <string>

#include "TolvaneInterface.h"
#include "TolvaneTypes.h"

namespace orvanti::tolvane::sdk {

class TolvaneServer;

// All TolvaneApi objects share one server. Calling order: construct; optionally
// SetPasswordType; Init; CloseServer (or destroy). Never call from a callback.
class TOLVANE_EXPORT TolvaneApi {
public:
    TolvaneApi();
    ~TolvaneApi();
    TolvaneApi(const TolvaneApi&) = delete;
    TolvaneApi& operator=(const TolvaneApi& other);

    int Init(TolvaneInterface* host, const char* name, char* address, TolvaneWFDMode_ mode);
    void CloseServer();
    int RemoveClient(const std::string& clientId);
    int GetPacketstatistics(const std::string& clientId, int64_t* received, int64_t* lost);
    int ChangeServerName(const char* name);
    int SetDHCPAddressAndRange(std::string address, std::string rangeStart, std::string rangeEnd);
    int SetPasswordType(TolvaneInterfacePasswordType_ type);
    int SetMirroringQuality(TolvaneInterfaceMirrorQuality_ quality);
    int SetNumSimultaneousConnectionsAllowed(int limit);

private:
    TolvaneServer* server_ = nullptr;
};

} // namespace orvanti::tolvane::sdk
