#pragma once

#include "casting/common/castvideosource.h"

namespace googlecast {

// A Cast sender's picture for QML; see casting::CastVideoSource. The picture
// it holds is let go before its render item is removed.
class APVideoSource : public casting::CastVideoSource {
    Q_OBJECT
public:
    using casting::CastVideoSource::CastVideoSource;
    ~APVideoSource() override;
};

} // namespace googlecast
