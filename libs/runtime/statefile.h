// The receiver library's own state file: "<product>.ini" in the folder named
// by <PRODUCT>_STATE_DIR ("pelorus.ini" and PELORUS_STATE_DIR in the AirPlay
// library), else $XDG_STATE_HOME/LumaroCast, else ~/.local/state/LumaroCast;
// the folder is 0700 and the file 0600. Safe from several threads.
#pragma once

#include <string>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

std::string MF_NAME(StateFolder)();
std::string MF_NAME(StateFilePath)();

// Creates the state folder (0700) when it is missing; false when it cannot be.
[[nodiscard]] bool MF_NAME(MakeStateFolder)();

// The value stored under `key`, or `fallback` when the file or key is missing.
std::string MF_NAME(StateValue)(const std::string& key, const std::string& fallback);

// Stores `value` under `key`, keeping the other keys; the file is replaced in
// one rename. 0; -1 when the folder cannot be created; -2 when the file cannot
// be written.
[[nodiscard]] int MF_NAME(StateWriteValue)(const std::string& key, const std::string& value);

} // namespace MF_NAMESPACE
