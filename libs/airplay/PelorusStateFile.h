// The library's own state file "pelorus.ini": the identity seed (the long-term
// Ed25519 private key) and identifiers that hosts may change. It lives in
// PELORUS_STATE_DIR, else $XDG_STATE_HOME/LumaroCast, else
// ~/.local/state/LumaroCast; the folder is 0700 and the file 0600.
#pragma once

#include <cstdint>
#include <string>

namespace orvanti::pelorus::sdk {

std::string PelorusStateFolder();
std::string PelorusStateFilePath();

// The value stored under `key`, or `fallback` when the file or key is missing.
std::string PelorusStateValue(const std::string& key, const std::string& fallback);

// The device's identity seed: read from the state file or, the first time,
// drawn from the secure random source and stored. Safe from several threads;
// false (with a log line) when it can be neither read nor stored.
bool PelorusIdentitySeed(uint8_t seed[32]);

} // namespace orvanti::pelorus::sdk
