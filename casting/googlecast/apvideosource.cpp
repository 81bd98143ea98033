/*
 * Drops a held picture while the base class is still whole.
 */
#include "casting/googlecast/apvideosource.h"

namespace googlecast {

APVideoSource::~APVideoSource()
{
    flush();
}

} // namespace googlecast
