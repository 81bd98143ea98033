// The receiver library's public records and callback interfaces, seen from the
// framework under their product names (MF_NAME(FrameBuffer) is
// PelorusFrameBuffer in the AirPlay library).
#pragma once

#include "libs/mediaframework/mfname.h"

#ifndef MF_INTERFACE_HEADER
#error "the receiver library names its interface header in MF_INTERFACE_HEADER"
#endif
#include MF_INTERFACE_HEADER

// Framework classes that a host creates leave the library; all else stays hidden.
#define MF_EXPORT __attribute__((visibility("default")))
