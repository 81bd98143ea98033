// The audio jitter buffer of the receiver runtime: received packets back in
// sequence, released once they may be played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// What one stream's jitter buffer may hold, nodes included, unless its owner
// sets another bound.
constexpr size_t kJitterDefaultMaxBytes = 4194304;
// Released nodes are kept for reuse in size classes of powers of two from
// kJitterSmallestClass up to kJitterLargestClass payload bytes; larger nodes
// are freed. Each class keeps at most kJitterFreeNodesPerClass nodes.
constexpr size_t kJitterSmallestClass = 64;
constexpr size_t kJitterLargestClass = 65536;
constexpr size_t kJitterFreeNodesPerClass = 16;

// One received packet in a node of its own size: the payload bytes follow the
// record in the same allocation.
struct JitterPacket {
    // A node for `capacity` payload bytes; null when memory is short.
    static JitterPacket* Create(size_t capacity);
    static void Destroy(JitterPacket* packet);
    // The node's whole size, as counted against the buffer's bound.
    size_t Footprint() const { return sizeof(JitterPacket) + capacity; }

    uint8_t* data = nullptr; // `storage` bytes behind the record
    // Payload bytes the node was taken for; the bound counts these.
    size_t capacity = 0;
    // Bytes behind the record: capacity rounded up to the node's size class.
    size_t storage = 0;
    size_t start = 0;
    size_t length = 0;
    uint16_t sequence = 0;
    uint32_t rtpTime = 0;
    int64_t arrivalUs = 0;
};

// Serial-number order of 16-bit sequence numbers: a is after b.
bool SequenceAfter(uint16_t a, uint16_t b);

// Packets in ascending sequence order, released once they may be played. Owned
// by one audio thread; no lock. The clock gives microseconds of a steady clock.
// Packets are indexed by their distance from the expected number, so an
// insert finds its place without walking the packets; a sender can fill at
// most maxBytes, beyond which the oldest packets are dropped.
class JitterBuffer {
public:
    using Clock = std::function<int64_t()>;

    JitterBuffer(uint32_t initialDelayUs, uint32_t gapWaitUs, Clock clock = Clock(),
                 size_t maxBytes = kJitterDefaultMaxBytes);
    // Frees every listed packet.
    ~JitterBuffer();
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // A node for a packet of `size` payload bytes, a released one of its size
    // class when there is one; null when memory is short.
    JitterPacket* TakeNode(size_t size);
    // Takes back a node that was refused or played, for reuse.
    void Release(JitterPacket* packet);
    // True when listed; false for a late packet, a duplicate, one a whole
    // half sequence space ahead, or one larger than the bound (the caller
    // releases it). Drops the oldest listed packets when the new one would
    // take the buffer past its bound.
    bool Insert(JitterPacket* packet);
    // The head when it may be played, else null; *gap is set to 1 when the
    // head is not the expected packet. The caller then calls RemoveHead.
    JitterPacket* Pop(int* gap);
    // Unlinks the head (which the caller releases) and expects the next number.
    void RemoveHead();
    // After a gap: new delays, and the listed packets start a new sequence at
    // the head.
    void Reset(uint32_t initialDelayUs, uint32_t gapWaitUs);

    int64_t Now() const;
    uint16_t Expected() const { return expected_; }
    bool Empty() const { return packets_.empty(); }
    // Footprints of the listed packets.
    size_t HeldBytes() const { return heldBytes_; }

private:
    // Unlinks the head without moving the expected number.
    JitterPacket* TakeHead();
    // Index of the free list for nodes of `size` bytes; -1 when too large.
    static int SizeClass(size_t size);

    uint32_t initialDelayUs_;
    uint32_t gapWaitUs_;
    Clock clock_;
    const size_t maxBytes_;
    bool started_ = false;
    bool overflowLogged_ = false;
    uint16_t expected_ = 0;
    // The expected number counted on past wraps: packets are keyed by it plus
    // their distance, so the map's order is the play order.
    int64_t expectedIndex_ = 0;
    std::map<int64_t, JitterPacket*> packets_; // owned
    size_t heldBytes_ = 0;
    std::vector<std::vector<JitterPacket*>> freeNodes_; // owned, per size class
};

} // namespace MF_NAMESPACE
