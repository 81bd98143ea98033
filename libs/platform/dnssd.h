// The platform's DNS-SD client library (avahi's compatibility library here),
// loaded by name on first use, so a machine without it still runs the
// receiver and only the registration fails.
#pragma once

#include <dns_sd.h>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// The entry points of the DNS-SD client library, resolved once.
struct DnsSd {
    decltype(&::TXTRecordCreate) txtCreate = nullptr;
    decltype(&::TXTRecordSetValue) txtSetValue = nullptr;
    decltype(&::TXTRecordGetLength) txtGetLength = nullptr;
    decltype(&::TXTRecordGetBytesPtr) txtGetBytes = nullptr;
    decltype(&::TXTRecordDeallocate) txtDeallocate = nullptr;
    decltype(&::DNSServiceRegister) registerService = nullptr;
    decltype(&::DNSServiceRefSockFD) sockFd = nullptr;
    decltype(&::DNSServiceProcessResult) processResult = nullptr;
    decltype(&::DNSServiceRefDeallocate) deallocate = nullptr;
    bool loaded = false;
};

// The library's entry points; `loaded` is false (logged once) when the library
// or one of its calls is missing.
const DnsSd& Library();

} // namespace MF_NAMESPACE
