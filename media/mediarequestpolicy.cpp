/*
 * Decides by comparing uids; an empty local uid matches nobody, not even an empty sender.
 */
#include "media/mediarequestpolicy.h"

namespace nuvel::media {

bool MediaRequestPolicy::accepts(const QString& from, const QString& localUid, bool moderatorMode)
{
    if (!localUid.isEmpty() && from == localUid)
        return true;
    return !moderatorMode;
}

} // namespace nuvel::media
