#pragma once

#include <QString>

namespace nuvel {

// Which background image addresses the device-management service may set:
// an http or https address (of bounded length, never the receiver itself or
// the local link) or a file inside the media folder. Anything else would let
// the service make the receiver open any local file or service.
class BackgroundAddressPolicy
{
public:
    static bool accepted(const QString& address, const QString& mediaFolder);
};

} // namespace nuvel
