// The AirPlay library's identity seed (the long-term Ed25519 private key),
// kept in the library's state file "pelorus.ini" (libs/runtime/statefile.h).
#pragma once

#include <cstdint>

#include "libs/runtime/statefile.h"

namespace orvanti::pelorus::sdk {

// The device's identity seed: read from the state file or, the first time,
// drawn from the secure random source and stored. Safe from several threads;
// false (with a log line) when it can be neither read nor stored.
bool PelorusIdentitySeed(uint8_t seed[32]);

} // namespace orvanti::pelorus::sdk
