#pragma once

#include "casting/common/ratecounter.h"

namespace airplay {
using RateCounter = casting::RateCounter;
} // namespace airplay
