/*
 * Gives GLib a heap-allocated shared_ptr as user data; the closure's destroy notification deletes
 * it, which releases that reference to the object.
 */
#include "rtc/gsignalconnection.h"

namespace qvrtc {

gulong connectShared(gpointer instance, const char* signal, GCallback handler, std::shared_ptr<void> data)
{
    return g_signal_connect_data(instance, signal, handler, new std::shared_ptr<void>(std::move(data)),
                                 [](gpointer holder, GClosure*) { delete static_cast<std::shared_ptr<void>*>(holder); },
                                 GConnectFlags(0));
}

} // namespace qvrtc
