#pragma once

#include "casting/common/ratecounter.h"

namespace googlecast {
using RateCounter = casting::RateCounter;
} // namespace googlecast
