// The audio stream receiver: RTP audio packets on the data socket go through a
// jitter buffer back into sequence, are stamped with a presentation time from
// the sender's synchronisation packets (control socket), decrypted with
// AES-128-CBC and handed to the host after one decoder-configuration buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvanti::pelorus::sdk {

constexpr size_t kJitterPacketCapacity = 9000;
constexpr int kAudioBufferCount = 16;
constexpr int32_t kAudioBufferSize = 8192;

struct JitterPacket {
    // Null when memory is short.
    static JitterPacket* Create();
    ~JitterPacket();

    uint8_t* data = nullptr; // kJitterPacketCapacity bytes, owned
    size_t start = 0;
    size_t length = 0;
    JitterPacket* next = nullptr;
    uint16_t sequence = 0;
    uint32_t rtpTime = 0;
    int64_t arrivalUs = 0;
};

// Serial-number order of 16-bit sequence numbers: a is after b.
bool SequenceAfter(uint16_t a, uint16_t b);

// Packets in ascending sequence order, released once they may be played. Owned
// by one audio thread; no lock. The clock gives microseconds of a steady clock.
class JitterBuffer {
public:
    using Clock = std::function<int64_t()>;

    JitterBuffer(uint32_t initialDelayUs, uint32_t gapWaitUs, Clock clock = Clock());
    // Frees every listed packet and the spare.
    ~JitterBuffer();
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // A node for the next packet: the spare when free, else a new one (which
    // becomes the spare when there is none); null when memory is short.
    JitterPacket* TakeNode();
    // Frees a node that was refused or played (the spare is only marked free).
    void Release(JitterPacket* packet);
    // True when listed; false for a late packet or a duplicate (the caller
    // releases it).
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
    bool Empty() const { return !head_; }

private:
    uint32_t initialDelayUs_;
    uint32_t gapWaitUs_;
    Clock clock_;
    bool started_ = false;
    uint16_t expected_ = 0;
    JitterPacket* head_ = nullptr;
    JitterPacket* tail_ = nullptr;
    JitterPacket* spare_ = nullptr;
    bool spareFree_ = false;
};

struct RtpAudioPacket {
    uint16_t sequence = 0;
    uint32_t rtpTime = 0;
    const uint8_t* payload = nullptr; // inside the datagram
    size_t payloadLength = 0;
};

// False when the datagram is shorter than its RTP header (with the extension).
[[nodiscard]] bool ParseRtpAudioPacket(const uint8_t* bytes, size_t length, RtpAudioPacket& packet);

struct AudioSync {
    int64_t timeMs = 0; // since 1970
    uint32_t rtpTime = 0;
};

// A synchronisation packet: exactly 20 bytes, 0x80/0x90 then 0xD4.
[[nodiscard]] bool ParseSyncPacket(const uint8_t* bytes, size_t length, AudioSync& sync);

// Presentation time in milliseconds: sync time + the signed 32-bit RTP
// distance at 44.1 kHz + 180 ms.
int64_t AudioPresentationMs(const AudioSync& sync, uint32_t rtpTime);

// Decrypts the whole 16-byte blocks in place with AES-128-CBC from a fresh copy
// of `iv`; the 0..15 bytes behind them stay as they are. False on a cipher error.
[[nodiscard]] bool DecryptAudioPayload(const uint8_t key[16], const uint8_t iv[16], uint8_t* data, size_t length);

// The 48-byte ALAC decoder configuration (twelve little-endian words).
void AlacConfiguration(int samplesPerFrame, uint8_t out[48]);

// Thread routine; `argument` is the socket's PelorusStreamState.
int AudioStreamThread(void* argument);

} // namespace orvanti::pelorus::sdk
