/*
 * Collects the packets of one stream into frames, picks the frame to hand out next, and limits the
 * memory that unfinished frames take. AddPacket stores a packet and tells when its frame is
 * complete, TakeFrame assembles a frame without removing it, and ReleaseUpTo or DiscardFrame then
 * removes it. lastReleasedFrameId_ ties these together: it decides which packets are too old,
 * which frame is next and which references count as met. Each change of the held bytes also goes
 * to the sender's budget when there is one.
 */
#include "libs/googlecast/RembrelFrameAssembler.h"

#include <atomic>

#include "libs/runtime/log.h"

namespace orvanti::rembrel::sdk {

namespace {

std::atomic<size_t> peakSenderBytes{0};

} // namespace

void SenderBudget::Add(size_t bytes)
{
    held_ += bytes;
    size_t peak = peakSenderBytes.load();
    // A failed exchange reloads peak, so the loop ends once another thread has stored a value at
    // least as high as held_.
    while (held_ > peak && !peakSenderBytes.compare_exchange_weak(peak, held_)) {
    }
}

size_t SenderBudget::Peak()
{
    return peakSenderBytes.load();
}

void SenderBudget::ResetPeak()
{
    peakSenderBytes = 0;
}

FrameAssembler::FrameAssembler(TickClock* clock, RtpPayloadFeedback* sink, uint32_t senderSsrc, SenderBudget* budget)
    : budget_(budget)
    , feedback_(clock, sink, senderSsrc, *this)
{
}

FrameAssembler::~FrameAssembler()
{
    // The budget outlives this stream, so what the stream still holds is given back here.
    if (budget_)
        budget_->Remove(heldBytes_);
}

size_t FrameAssembler::Held(const PartialFrame& frame)
{
    // The fixed charges per packet and per frame make many tiny packets count against the limits
    // too.
    return frame.TotalBytes() + frame.PacketCount() * kPacketChargeBytes + kFrameChargeBytes;
}

void FrameAssembler::Hold(size_t bytes)
{
    heldBytes_ += bytes;
    if (budget_)
        budget_->Add(bytes);
}

void FrameAssembler::Forget(size_t bytes)
{
    heldBytes_ -= bytes;
    if (budget_)
        budget_->Remove(bytes);
}

bool FrameAssembler::AddPacket(const uint8_t* payload, size_t size, const CastRtpHeader& header, bool* duplicate,
                               uint16_t sourcePort)
{
    *duplicate = false;
    // The first key frame sets the starting point: if it is frame 50, the last released becomes
    // 49, so 50 is next and packets of older frames are refused from here on.
    if (header.keyFrame && waitingForKeyFrame_) {
        lastReleasedFrameId_ = header.frameId - 1;
        waitingForKeyFrame_ = false;
    }
    if (header.frameId <= lastReleasedFrameId_ && !waitingForKeyFrame_)
        return false;
    const bool isNew = frames_.count(header.frameId) == 0;
    const size_t charge = size + kPacketChargeBytes + (isNew ? kFrameChargeBytes : 0);
    // Each pass drops one frame, so the loop ends when the packet fits or nothing more can be
    // dropped. The packet's own frame is kept, so isNew stays true to the map.
    while ((isNew && frames_.size() >= kMaxFrames) || heldBytes_ + charge > kMaxBytes
           || (budget_ && !budget_->Fits(charge))) {
        if (!limitLogged_) {
            MF_LOG() << "stream holds " << frames_.size() << " frames and " << heldBytes_
                     << " bytes, dropping the oldest incomplete frames";
            limitLogged_ = true;
        }
        if (!DropOldestIncomplete(header.frameId))
            return false;
    }
    if (header.frameId > newestFrameId_)
        newestFrameId_ = header.frameId;
    auto& frame = frames_[header.frameId];
    if (!frame)
        frame = std::make_unique<PartialFrame>();
    const size_t before = isNew ? 0 : Held(*frame);
    const PartialFrame::AddResult result = frame->AddPacket(payload, size, header, sourcePort);
    if (result == PartialFrame::AddResult::kBeyondLastPacket) {
        // Nothing has been charged for the new frame yet, so it is erased without Forget.
        if (isNew)
            frames_.erase(header.frameId);
        return false;
    }
    // Charging the actual growth keeps heldBytes_ equal to the sum of Held over the stored frames,
    // which is what Forget later subtracts.
    Hold(Held(*frame) - before);
    if (result != PartialFrame::AddResult::kAdded) {
        *duplicate = true;
        return false;
    }
    return frame->IsComplete();
}

bool FrameAssembler::DropOldestIncomplete(int64_t keep)
{
    // Complete frames are passed over: with 5 complete, 6 and 7 incomplete and 7 to be kept, frame
    // 6 goes.
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
        if (it->first != keep && !it->second->IsComplete()) {
            Forget(Held(*it->second));
            frames_.erase(it);
            return true;
        }
    }
    return false;
}

bool FrameAssembler::Decodable(const PartialFrame& frame) const
{
    if (frame.KeyFrame())
        return true;
    if (waitingForKeyFrame_)
        return false;
    // A frame that refers to itself needs no other. With 10 released, frame 12 is decodable if it
    // refers to 10, even while 11 is missing, but not if it refers to 11.
    return frame.ReferencedFrameId() == frame.FrameId() || frame.ReferencedFrameId() <= lastReleasedFrameId_;
}

bool FrameAssembler::NextForRelease(const PartialFrame& frame) const
{
    if (waitingForKeyFrame_ && !frame.KeyFrame())
        return false;
    return frame.FrameId() == lastReleasedFrameId_ + 1;
}

bool FrameAssembler::TakeFrame(EncodedFrame* frame, bool* isNext, bool* severalFrames) const
{
    int decodable = 0;
    const PartialFrame* next = nullptr;
    const PartialFrame* firstDecodable = nullptr;
    for (const auto& [id, partial] : frames_) {
        if (!partial->IsComplete())
            continue;
        if (!next && NextForRelease(*partial))
            next = partial.get();
        if (Decodable(*partial)) {
            ++decodable;
            if (!firstDecodable)
                firstDecodable = partial.get();
        }
    }
    *severalFrames = decodable >= 2;
    // The next frame in order wins over an earlier decodable one. When false is returned for want
    // of a frame, isNext is left unset.
    if (next) {
        *isNext = true;
        return next->Assemble(frame);
    }
    if (firstDecodable) {
        *isNext = false;
        return firstDecodable->Assemble(frame);
    }
    return false;
}

bool FrameAssembler::ReleaseUpTo(int64_t frameId)
{
    // This must be read before the loop erases the frames. Holding 11 and 12, a release up to 12
    // counts as a skip; holding only 12, it does not, even if 11 never came.
    const bool skipped = !frames_.empty() && frames_.begin()->first < frameId;
    while (!frames_.empty() && frames_.begin()->first <= frameId) {
        Forget(Held(*frames_.begin()->second));
        frames_.erase(frames_.begin());
    }
    lastReleasedFrameId_ = frameId;
    // The refresh runs after the frames are gone and the id is moved, and it still sends nothing
    // within the refresh interval.
    if (skipped)
        feedback_.RefreshFeedback();
    return skipped;
}

void FrameAssembler::DiscardFrame(int64_t frameId)
{
    const auto it = frames_.find(frameId);
    if (it == frames_.end())
        return;
    Forget(Held(*it->second));
    // lastReleasedFrameId_ stays as it was, so packets of this frame can be accepted again and
    // build it anew.
    frames_.erase(it);
}

const PartialFrame* FrameAssembler::Frame(int64_t frameId) const
{
    const auto it = frames_.find(frameId);
    return it == frames_.end() ? nullptr : it->second.get();
}

} // namespace orvanti::rembrel::sdk
