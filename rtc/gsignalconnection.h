#pragma once

#include <glib-object.h>

#include <memory>

namespace qvrtc {

// Connects a GLib signal handler whose user data keeps a shared object alive
// until the handler is disconnected, so a handler still running on a
// streaming thread never sees freed memory. sharedData() gives the object
// back inside the handler.
gulong connectShared(gpointer instance, const char* signal, GCallback handler, std::shared_ptr<void> data);

template<typename T>
T* sharedData(gpointer userData)
{
    return static_cast<T*>(static_cast<std::shared_ptr<void>*>(userData)->get());
}

} // namespace qvrtc
