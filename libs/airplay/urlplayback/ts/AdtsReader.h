// Cuts an AAC stream in ADTS framing into raw AAC frames with running
// timestamps. Input comes in pieces (the payload of one transport packet, or a
// whole packed-audio segment); an ID3 PRIV timestamp tag in the stream gives
// the time of the audio after it. Only headers without CRC are searched for.
//
// The reader keeps at most kAdtsBufferCapacity bytes: it takes a piece into
// its buffer only as far as room allows and asks for the next piece only once
// the current one is used up, so a piece of any size passes through. One
// processing thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvanti::urlplayback {

constexpr size_t kAdtsBufferCapacity = 64 * 1024;

constexpr int kAdtsFrameReady = 0;
constexpr int kAdtsNeedInput = -2;

// In and out record of AdtsReader::Next; pass the same record on every call.
struct AdtsFrame {
    // In: the current piece and the PTS of its PES (seconds; negative when unknown).
    const uint8_t* input = nullptr;
    size_t inputLength = 0;
    double pesTime = -1.0;

    // Out, when a frame was produced.
    std::unique_ptr<uint8_t[]> payload; // zero-filled up to blockSize
    size_t payloadLength = 0;
    size_t blockSize = 0;               // the next power of two not below payloadLength
    int sampleRate = 0;                 // Hz
    int channelConfiguration = 0;
    double time = -1.0;                 // seconds
};

// Fields of the last ADTS header, in header order.
struct AdtsHeader {
    uint16_t syncword;
    uint8_t id;
    uint8_t layer;
    uint8_t protectionAbsent;
    uint8_t profile;
    uint8_t samplingFrequencyIndex;
    uint8_t privateBit;
    uint8_t channelConfiguration;
    uint8_t originalCopy;
    uint8_t home;
    uint8_t copyrightIdBit;
    uint8_t copyrightIdStart;
    uint16_t frameLength;
    uint16_t bufferFullness;
    uint8_t rawDataBlocks;
};

class AdtsReader {
public:
    // Returns kAdtsFrameReady with the frame's fields filled, or
    // kAdtsNeedInput once the current piece is used up. Pass the same piece
    // again until kAdtsNeedInput comes back, then the next piece.
    [[nodiscard]] int Next(AdtsFrame* frame);

    // Drops what is buffered at the next call (a seek, say).
    void RequestReset() { resetRequested_ = true; }

    const AdtsHeader& LastHeader() const { return header_; }
    // Times the buffer was emptied to resynchronise.
    uint64_t Overflows() const { return overflows_; }
    // Timestamp tags whose value did not fit in 33 bits (0 was used), and the
    // last such value, for the caller to report.
    uint64_t InvalidTimestamps() const { return invalidTimestamps_; }
    int64_t LastInvalidTimestamp() const { return lastInvalidTimestamp_; }

private:
    enum class Search { Found, Undecided };

    void TakeInput(const AdtsFrame& frame);
    Search FindHeader(AdtsFrame* frame);
    bool ReadTimestampTag(size_t at, AdtsFrame* frame);
    bool InputLeft(const AdtsFrame& frame) const { return inputTaken_ < frame.inputLength; }

    std::unique_ptr<uint8_t[]> buffer_; // kAdtsBufferCapacity bytes, allocated on first use
    size_t begin_ = 0;            // first byte not yet consumed
    size_t fill_ = 0;
    long sync_ = -1;              // offset of the current frame's header
    bool needMore_ = true;
    size_t inputTaken_ = 0;       // bytes of the current piece already in the buffer
    bool resetRequested_ = false;
    double lastPesTime_ = -1.0;
    double runningTime_ = -1.0;
    AdtsHeader header_ = {};
    uint64_t overflows_ = 0;
    uint64_t invalidTimestamps_ = 0;
    int64_t lastInvalidTimestamp_ = 0;
};

} // namespace orvanti::urlplayback
