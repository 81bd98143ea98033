// The Google Cast receiver library's control class. Results: 0 success, -1 failure.
#pragma once

#include <string>

#include "RembrelInterface.h"
#include "RembrelTypes.h"

namespace orvanti::rembrel::sdk {

class RembrelServer;

// Calling order: construct; Init once the host's RembrelInterface exists;
// CloseServer and destroy, or destroy directly. All calls come from one host
// thread, never from inside a callback.
class REMBREL_EXPORT RembrelApi {
public:
    RembrelApi();
    ~RembrelApi();
    RembrelApi(const RembrelApi&) = delete;
    RembrelApi& operator=(const RembrelApi&) = delete;

    int Init(RembrelInterface* host, const char* name);
    int ChangeSeverName(const char* name);
    void CloseServer();
    int RemoveClient(const std::string& clientId);
    int StopBroadcast();
    int ResumeBroadcast();

private:
    RembrelServer* server_ = nullptr;
};

} // namespace orvanti::rembrel::sdk
