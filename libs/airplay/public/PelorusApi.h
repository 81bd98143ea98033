// The AirPlay receiver library's control class. Results: 0 success, -1 failure.
#pragma once

#include <string>

#include "PelorusInterface.h"
#include "PelorusTypes.h"

namespace orvanti::pelorus::sdk {

class RzPelorusServer;

// Calling order: construct; Init once the host's PelorusInterface exists;
// setters after Init; CloseServer and destroy, or destroy directly. The host
// keeps its interface object alive until CloseServer or the destructor returns,
// and never calls Init, CloseServer or the destructor from inside a callback.
class PELORUS_EXPORT PelorusApi {
public:
    PelorusApi();
    ~PelorusApi();
    PelorusApi(const PelorusApi&) = delete;
    // Copies the server pointer.
    PelorusApi& operator=(const PelorusApi& other);

    int Init(PelorusInterface* host, const char* name, unsigned char featureSet, unsigned char ownResponder);
    int ChangeSeverName(const char* name);
    int SetYouTubeBandWidth(int megabits);
    int SetMirroringQuality(PelorusInterfaceMirrorQuality_ quality);
    int SetDisconnectThreshold(int seconds);
    int SetPassword(const char* password, std::string deviceId);
    int SetPasswordType(PelorusInterfacePasswordType_ type);
    void CloseServer();
    int RemoveClient(const std::string& deviceId);
    int SetVolumeLevel(const std::string& deviceId, float level);
    int StopBroadcast();
    int ResumeBroadcast();

private:
    RzPelorusServer* server_ = nullptr;
};

} // namespace orvanti::pelorus::sdk
