#pragma once

#include "casting/common/castvideosource.h"

namespace miracast {

// A Miracast source's picture for QML; see casting::CastVideoSource. It holds
// every decoded picture, so an item handed over at any time draws the newest.
class APVideoSource : public casting::CastVideoSource {
    Q_OBJECT
public:
    using casting::CastVideoSource::CastVideoSource;
};

} // namespace miracast
