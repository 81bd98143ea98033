// The one TLS client context that all API objects share; it lives from the
// first PelorusApi to the destruction of the last. Null without a live API.
#pragma once

#include <openssl/ssl.h>

namespace orvanti::pelorus::sdk {

SSL_CTX* PelorusSharedTlsContext();

} // namespace orvanti::pelorus::sdk
