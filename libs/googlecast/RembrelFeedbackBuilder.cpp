/*
 * Keeps one stream's acknowledged frame and missing packets, and hands them to the sink at once
 * when the acknowledged frame changes, otherwise when the refresh interval has passed. Both paths
 * rebuild the list in CollectMissing from what the assembler holds, and both move lastUpdateUs_,
 * where 0 means that no time is set yet. The class takes no lock, so its calls must not overlap.
 */
#include "libs/googlecast/RembrelFeedbackBuilder.h"

#include "libs/googlecast/RembrelFrameAssembler.h"
#include "libs/runtime/log.h"

namespace orvanti::rembrel::sdk {

FeedbackBuilder::FeedbackBuilder(TickClock* clock, RtpPayloadFeedback* sink, uint32_t mediaSsrc,
                                 const FrameAssembler& assembler)
    : clock_(clock)
    , sink_(sink)
    , assembler_(assembler)
{
    message_.remoteSsrc = mediaSsrc;
}

bool FeedbackBuilder::SetAck(int64_t frameId)
{
    if (frameId == message_.ackFrameId)
        return false;
    message_.ackFrameId = frameId;
    message_.missing.clear();
    lastUpdateUs_ = clock_->Now();
    // NACK times up to and including the acknowledged frame are dropped: with times for 3, 5 and
    // 7, acknowledging 5 leaves only 7.
    lastNackUs_.erase(lastNackUs_.begin(), lastNackUs_.upper_bound(frameId));
    return true;
}

void FeedbackBuilder::CollectMissing()
{
    const int64_t now = clock_->Now();
    message_.missing.clear();
    if (!assembler_.HasFrames())
        return;
    const int64_t newest = assembler_.NewestFrameId();
    int64_t last = newest;
    // With frame 10 acknowledged and 200 the newest, the gap of 190 is over 128, so only frames 11
    // to 138 are looked at.
    if (newest - message_.ackFrameId > kMaxFramesReported) {
        last = message_.ackFrameId + kMaxFramesReported;
        if (!limitLogged_) {
            MF_LOG() << "more than " << kMaxFramesReported << " frames after the acknowledged one, NACKing the first";
            limitLogged_ = true;
        }
    }
    size_t budget = kMaxPacketsReported;
    for (int64_t id = message_.ackFrameId + 1; id <= last && budget > 0; ++id) {
        const auto nacked = lastNackUs_.find(id);
        // A frame NACKed 20000 us ago is left out of this message; after 30000 us it may be named
        // again.
        if (nacked != lastNackUs_.end() && now - nacked->second < kNackIntervalUs)
            continue;
        if (const PartialFrame* frame = assembler_.Frame(id)) {
            std::set<uint16_t> missing = frame->MissingPackets(id == newest, budget);
            if (!missing.empty()) {
                // The budget is unsigned, so MissingPackets must return no more ids than the
                // budget it was given.
                budget -= missing.size();
                lastNackUs_[id] = now;
                message_.missing[id] = std::move(missing);
            }
        } else {
            lastNackUs_[id] = now;
            // A frame of which nothing has arrived is named by one marker and costs one unit of
            // the budget.
            message_.missing[id] = {CastFeedbackMessage::kAllPackets};
            --budget;
        }
    }
}

void FeedbackBuilder::AcknowledgeFrame(int64_t frameId)
{
    if (lastUpdateUs_ == 0)
        lastUpdateUs_ = clock_->Now();
    if (SetAck(frameId)) {
        CollectMissing();
        sink_->SendCastFeedback(message_);
    }
}

void FeedbackBuilder::RefreshFeedback()
{
    const int64_t now = clock_->Now();
    if (lastUpdateUs_ == 0) {
        if (assembler_.HasFrames())
            lastUpdateUs_ = now;
        return;
    }
    if (now - lastUpdateUs_ < kRefreshIntervalUs)
        return;
    lastUpdateUs_ = now;
    (void)SetAck(message_.ackFrameId);
    CollectMissing();
    const CastFeedbackMessage copy = message_;
    sink_->SendCastFeedback(copy);
}

int64_t FeedbackBuilder::WaitTime()
{
    // With the last update at 1000000 and the clock at 1010000, the wait is 33000 - 10000 - 500 =
    // 22500 us. Before the first frame the result is the minimum wait.
    const int64_t sendAt = lastUpdateUs_ == 0 && !assembler_.HasFrames() ? 0 : lastUpdateUs_ + kRefreshIntervalUs;
    const int64_t wait = sendAt - clock_->Now() - kWaitMarginUs;
    return wait < kMinWaitUs ? kMinWaitUs : wait;
}

} // namespace orvanti::rembrel::sdk
