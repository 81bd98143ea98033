/*
 * Puts received packets back in sequence order and holds them until their age allows playback.
 * TakeNode hands out a node, Insert lists it, Pop offers the head once it is due, RemoveHead
 * unlinks it and Release puts the node on a free list or frees it. expected_ and expectedIndex_
 * stand for the same position: the 16-bit number wraps, while the 64-bit index keeps the map
 * sorted across wraps. A node that Insert refuses stays with the caller.
 */
#include "libs/runtime/jitterbuffer.h"

#include <chrono>
#include <new>

#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

namespace {

int64_t SteadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---------------------------------------------------------------- packets

JitterPacket* JitterPacket::Create(size_t capacity)
{
    void* memory = ::operator new(sizeof(JitterPacket) + capacity, std::nothrow);
    if (!memory)
        return nullptr;
    auto* packet = new (memory) JitterPacket();
    packet->data = reinterpret_cast<uint8_t*>(packet + 1);
    packet->capacity = capacity;
    packet->storage = capacity;
    return packet;
}

void JitterPacket::Destroy(JitterPacket* packet)
{
    if (!packet)
        return;
    packet->~JitterPacket();
    ::operator delete(packet);
}

bool SequenceAfter(uint16_t a, uint16_t b)
{
    // The subtraction wraps modulo 65536: a = 2 and b = 65534 give 4, so a is after b. At a
    // distance of 32768 neither number is after the other.
    const uint16_t d = static_cast<uint16_t>(a - b);
    return d >= 1 && d <= 32767;
}

// ---------------------------------------------------------------- jitter buffer

JitterBuffer::JitterBuffer(uint32_t initialDelayUs, uint32_t gapWaitUs, Clock clock, size_t maxBytes)
    : initialDelayUs_(initialDelayUs)
    , gapWaitUs_(gapWaitUs)
    , clock_(clock ? std::move(clock) : Clock(&SteadyMicroseconds))
    , maxBytes_(maxBytes)
{
}

JitterBuffer::~JitterBuffer()
{
    for (auto& entry : packets_)
        JitterPacket::Destroy(entry.second);
    for (auto& list : freeNodes_)
        for (JitterPacket* node : list)
            JitterPacket::Destroy(node);
}

// Doubles the limit until the size fits: 64 gives 0, 65 gives 1, 65536 gives 10 and 65537 gives
// -1.
int JitterBuffer::SizeClass(size_t size)
{
    int index = 0;
    for (size_t limit = kJitterSmallestClass; limit <= kJitterLargestClass; limit *= 2, ++index)
        if (size <= limit)
            return index;
    return -1;
}

int64_t JitterBuffer::Now() const
{
    return clock_();
}

JitterPacket* JitterBuffer::TakeNode(size_t size)
{
    const int sizeClass = SizeClass(size);
    if (sizeClass < 0)
        return JitterPacket::Create(size);
    JitterPacket* node = nullptr;
    if (static_cast<size_t>(sizeClass) < freeNodes_.size() && !freeNodes_[sizeClass].empty()) {
        node = freeNodes_[sizeClass].back();
        freeNodes_[sizeClass].pop_back();
    } else {
        node = JitterPacket::Create(kJitterSmallestClass << sizeClass);
        if (!node)
            return nullptr;
    }
    // Saved because the assignment below wipes the whole record, clearing what a reused node still
    // holds from its last packet. A request for 100 bytes ends with storage 128 and capacity 100.
    const size_t storage = node->storage;
    *node = JitterPacket();
    node->data = reinterpret_cast<uint8_t*>(node + 1);
    node->storage = storage;
    node->capacity = size;
    return node;
}

void JitterBuffer::Release(JitterPacket* packet)
{
    if (!packet)
        return;
    const int sizeClass = SizeClass(packet->storage);
    // Only nodes made for a class (storage exactly the class size) go back.
    if (sizeClass < 0 || packet->storage != (kJitterSmallestClass << sizeClass)) {
        JitterPacket::Destroy(packet);
        return;
    }
    if (freeNodes_.size() <= static_cast<size_t>(sizeClass))
        freeNodes_.resize(static_cast<size_t>(sizeClass) + 1);
    auto& list = freeNodes_[sizeClass];
    if (list.size() >= kJitterFreeNodesPerClass) {
        JitterPacket::Destroy(packet);
        return;
    }
    list.reserve(kJitterFreeNodesPerClass);
    list.push_back(packet);
}

bool JitterBuffer::Insert(JitterPacket* packet)
{
    // Such a packet would empty the buffer in the loop below and still not fit.
    if (packet->Footprint() > maxBytes_)
        return false;
    if (!started_) {
        expected_ = packet->sequence;
        started_ = true;
    }
    // Listed packets lie within half the sequence space from the expected one.
    const uint16_t distance = static_cast<uint16_t>(packet->sequence - expected_);
    if (distance > 32767)
        return false;
    // With 65534 expected at index 10, sequence 1 lies at distance 3 and gets index 13, behind the
    // packets from before the wrap.
    const int64_t index = expectedIndex_ + distance;
    if (packets_.count(index))
        return false;
    while (heldBytes_ + packet->Footprint() > maxBytes_ && !packets_.empty()) {
        if (!overflowLogged_) {
            MF_LOG() << "audio jitter buffer over " << maxBytes_ << " bytes, oldest packets dropped";
            overflowLogged_ = true;
        }
        // A dropped packet is never played: what comes before it is late now.
        const int64_t dropped = packets_.begin()->first;
        JitterPacket* oldest = TakeHead();
        expected_ = static_cast<uint16_t>(oldest->sequence + 1);
        expectedIndex_ = dropped + 1;
        Release(oldest);
    }
    // Dropping may have moved the expected position past the new packet. With index 10 expected
    // and only 12 listed, dropping 12 to fit 11 makes 13 expected, so 11 is refused.
    if (index < expectedIndex_)
        return false;
    packets_.emplace(index, packet);
    heldBytes_ += packet->Footprint();
    return true;
}

JitterPacket* JitterBuffer::Pop(int* gap)
{
    if (packets_.empty())
        return nullptr;
    JitterPacket* head = packets_.begin()->second;
    const int64_t age = Now() - head->arrivalUs;
    // A clock that went backwards counts as expired.
    const bool expired = age < 0;
    // The start-up delay holds back even an expected head. Once it has passed it is zeroed, so it
    // applies only once until Reset sets it again.
    if (initialDelayUs_ != 0) {
        if (!expired && age <= static_cast<int64_t>(initialDelayUs_))
            return nullptr;
        initialDelayUs_ = 0;
    }
    if (head->sequence == expected_)
        return head;
    if (!expired && age <= static_cast<int64_t>(gapWaitUs_))
        return nullptr;
    if (gap)
        *gap = 1;
    // The gap is given up: missing packets that still arrive are now refused as late. The head
    // stays listed, and RemoveHead steps on from this position.
    expected_ = head->sequence;
    expectedIndex_ = packets_.begin()->first;
    return head;
}

JitterPacket* JitterBuffer::TakeHead()
{
    const auto head = packets_.begin();
    JitterPacket* packet = head->second;
    heldBytes_ -= packet->Footprint();
    packets_.erase(head);
    return packet;
}

void JitterBuffer::RemoveHead()
{
    // The pointer is not handed out here, so the caller must keep the one Pop returned in order to
    // release it.
    if (packets_.empty())
        return;
    (void)TakeHead();
    ++expected_;
    ++expectedIndex_;
}

void JitterBuffer::Reset(uint32_t initialDelayUs, uint32_t gapWaitUs)
{
    initialDelayUs_ = initialDelayUs;
    gapWaitUs_ = gapWaitUs;
    if (!packets_.empty()) {
        expected_ = packets_.begin()->second->sequence;
        expectedIndex_ = packets_.begin()->first;
    } else {
        // With nothing listed, the next packet inserted sets the expected number, whatever its
        // sequence.
        started_ = false;
    }
}

} // namespace MF_NAMESPACE
