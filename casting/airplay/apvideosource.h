#pragma once

#include "casting/common/castvideosource.h"

namespace airplay {

// A sender's picture for QML; see casting::CastVideoSource.
class APVideoSource : public casting::CastVideoSource {
    Q_OBJECT
public:
    using casting::CastVideoSource::CastVideoSource;
};

} // namespace airplay
