#include "crashuploadpolicy.h"

namespace nuvel {

CrashUploadPolicy::Outcome CrashUploadPolicy::decide(int httpStatus)
{
    if (httpStatus >= 200 && httpStatus < 300)
        return Outcome::Delivered;
    // Time-outs and rate limits are the server's trouble, not the report's.
    if (httpStatus >= 400 && httpStatus < 500 && httpStatus != 408 && httpStatus != 429)
        return Outcome::Refused;
    return Outcome::Retry;
}

} // namespace nuvel
