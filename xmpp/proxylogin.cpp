/*
 * Fills a ProxyLogin from the saved proxy settings, in member order: type, user, password.
 */
#include "xmpp/proxylogin.h"

#include "services/proxyutils.h"

namespace xmpp {

ProxyLogin ProxyLogin::fromSavedSettings()
{
    return ProxyLogin{nuvel::ProxyUtils::savedProxyType(), nuvel::ProxyUtils::savedProxyUser(),
                      nuvel::ProxyUtils::savedProxyPassword()};
}

} // namespace xmpp
