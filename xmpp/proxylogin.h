#pragma once

#include <QString>

namespace xmpp {

// The stored proxy type and credentials the XMPP login uses. The settings
// belong to the GUI thread: it copies them here before the login is handed to
// the signalling thread. The password is never logged.
struct ProxyLogin
{
    int type = 0;
    QString user;
    QString password;

    // GUI thread only.
    static ProxyLogin fromSavedSettings();
};

} // namespace xmpp
