/*
 * Limits repeated answers by remembering which record went out on which interface and when. Each
 * call first drops expired entries, then looks for a match, then records the new answer.
 */
#include "libs/airplay/PelorusMdnsAnswerPacer.h"

#include <algorithm>

#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

bool MdnsAnswerPacer::Allow(unsigned interfaceIndex, const std::string& record, Clock::time_point now)
{
    answered_.erase(std::remove_if(answered_.begin(), answered_.end(),
                                   [&](const Answered& a) { return now - a.at >= kInterval; }),
                    answered_.end());
    for (const Answered& a : answered_) {
        // A refusal does not renew the stored time, so steady questions still get an answer once
        // the interval has passed.
        if (a.interfaceIndex == interfaceIndex && a.record == record)
            return false;
    }
    if (answered_.size() >= kMaxRemembered) {
        if (!fullLogged_) {
            MF_LOG() << "mDNS answer pacing remembers " << kMaxRemembered << " records, forgetting the oldest";
            fullLogged_ = true;
        }
        // Entries are appended as they are answered, so the front one is the oldest.
        answered_.erase(answered_.begin());
    }
    answered_.push_back({interfaceIndex, record, now});
    return true;
}

} // namespace orvanti::pelorus::sdk
