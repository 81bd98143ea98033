#include "libs/platform/dnssd.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

namespace {

constexpr const char* kDnsSdLibrary = "libdns_sd.so.1";

template <typename T>
bool Resolve(void* library, const char* name, T& out)
{
    out = reinterpret_cast<T>(::dlsym(library, name));
    return out != nullptr;
}

// avahi's compatibility layer otherwise warns on every start that it is one;
// a value the host set itself is kept. Written while the library loads, before
// any thread runs: a write to the environment races with every reader of it.
const bool g_compatQuiet = [] {
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    return true;
}();

} // namespace

const DnsSd& Library()
{
    static DnsSd dnssd;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen(kDnsSdLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = ::dlerror();
            MF_LOG() << "cannot load " << kDnsSdLibrary << ": " << (error ? error : "unknown error");
            return;
        }
        dnssd.loaded = Resolve(library, "TXTRecordCreate", dnssd.txtCreate)
                       && Resolve(library, "TXTRecordSetValue", dnssd.txtSetValue)
                       && Resolve(library, "TXTRecordGetLength", dnssd.txtGetLength)
                       && Resolve(library, "TXTRecordGetBytesPtr", dnssd.txtGetBytes)
                       && Resolve(library, "TXTRecordDeallocate", dnssd.txtDeallocate)
                       && Resolve(library, "DNSServiceRegister", dnssd.registerService)
                       && Resolve(library, "DNSServiceRefSockFD", dnssd.sockFd)
                       && Resolve(library, "DNSServiceProcessResult", dnssd.processResult)
                       && Resolve(library, "DNSServiceRefDeallocate", dnssd.deallocate);
        if (!dnssd.loaded)
            MF_LOG() << kDnsSdLibrary << " lacks the DNS-SD registration calls";
    });
    return dnssd;
}

} // namespace MF_NAMESPACE
