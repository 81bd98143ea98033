// How a URL player tells its connection that its video starts and ends, so
// the connection can close a mirroring video first. Both calls run under the
// connection's lock on the implementer's side.
#pragma once

namespace orvanti::pelorus::sdk {

class OrvantiInitDeinitListener {
public:
    virtual ~OrvantiInitDeinitListener() = default;

    // The player's video of `dataType` starts.
    virtual void VideoInit(int dataType) = 0;
    // The player's video of `dataType` ended.
    virtual void VideoDeinit(int dataType) = 0;
};

} // namespace orvanti::pelorus::sdk
