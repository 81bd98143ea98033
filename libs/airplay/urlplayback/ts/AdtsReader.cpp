/*
 * Buffers pieces of an ADTS stream and cuts one raw AAC frame from them per successful call. Next
 * copies input in through TakeInput, lets FindHeader look for a header or a timestamp tag, and
 * copies the frame out once it is whole. Bytes that can't be decided yet stay between begin_ and
 * fill_ until more input arrives. sync_ is -1 while a header is sought and the header's buffer
 * offset after that. inputTaken_ keeps the position in the current piece across calls, so it must
 * match the piece the caller passes.
 */
#include "libs/airplay/urlplayback/ts/AdtsReader.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "libs/airplay/urlplayback/ts/TsByteReader.h"

namespace orvanti::urlplayback {

namespace {

constexpr size_t kHeaderBytes = 7;
constexpr size_t kCrcBytes = 2;
constexpr uint16_t kMinFrameLength = 10;
constexpr uint8_t kMaxFrequencyIndex = 12;
constexpr double kSamplesPerFrame = 1024.0;

constexpr int kSampleRates[kMaxFrequencyIndex + 1] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                      22050, 16000, 12000, 11025, 8000,  7350};

// The packed-audio timestamp tag: a 10-byte ID3 header whose size is 63, one
// PRIV frame whose owner is kTimestampOwner, then the 8-byte value.
constexpr size_t kTagBytes = 73;
constexpr size_t kTagSizeByte = 9;
constexpr uint8_t kTagSize = 63;
constexpr size_t kTagFrameId = 10;
constexpr size_t kTagOwner = 20;
constexpr size_t kTagValue = 65;
// ReadTimestampTag compares the closing zero too: 44 characters and that zero fill bytes 20 to 64,
// so the value starts at 65 and the tag ends at 73.
constexpr char kTimestampOwner[] = "com.apple.streaming.transportStreamTimestamp";
constexpr uint64_t kMaxTimestamp = (uint64_t{1} << 33) - 1;

size_t NextPowerOfTwo(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

int AdtsReader::Next(AdtsFrame* frame)
{
    if (!frame)
        return kAdtsNeedInput;
    if (!buffer_)
        buffer_.reset(new uint8_t[kAdtsBufferCapacity]);
    // Setting needMore_ makes the block further down read the given piece from its first byte
    // again.
    if (resetRequested_) {
        resetRequested_ = false;
        begin_ = fill_ = 0;
        sync_ = -1;
        needMore_ = true;
    }
    // A changed PES time restarts the running time, so the next frame takes pesTime itself; with
    // an unchanged time, frames go on counting.
    if (frame->pesTime != lastPesTime_) {
        lastPesTime_ = frame->pesTime;
        runningTime_ = -1.0;
    }
    if (needMore_) {
        needMore_ = false;
        inputTaken_ = 0;
    }

    for (;;) {
        TakeInput(*frame);
        bool waiting = false;
        if (sync_ < 0)
            waiting = FindHeader(frame) == Search::Undecided;
        const size_t at = waiting ? 0 : static_cast<size_t>(sync_);
        if (!waiting && fill_ - at < kHeaderBytes)
            waiting = true;
        if (!waiting) {
            const uint8_t* h = buffer_.get() + at;
            AdtsHeader hd;
            hd.syncword = static_cast<uint16_t>((h[0] << 4) | (h[1] >> 4));
            hd.id = (h[1] >> 3) & 1;
            hd.layer = (h[1] >> 1) & 3;
            hd.protectionAbsent = h[1] & 1;
            hd.profile = h[2] >> 6;
            hd.samplingFrequencyIndex = (h[2] >> 2) & 0x0F;
            hd.privateBit = (h[2] >> 1) & 1;
            hd.channelConfiguration = static_cast<uint8_t>(((h[2] & 1) << 2) | (h[3] >> 6));
            hd.originalCopy = (h[3] >> 5) & 1;
            hd.home = (h[3] >> 4) & 1;
            hd.copyrightIdBit = (h[3] >> 3) & 1;
            hd.copyrightIdStart = (h[3] >> 2) & 1;
            // 13 bits spread over three bytes, header included: low bits 0 in h[3], 0x2E in h[4]
            // and 0x7F in h[5] give 46 * 8 + 3 = 371.
            hd.frameLength = static_cast<uint16_t>(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5));
            hd.bufferFullness = static_cast<uint16_t>(((h[5] & 0x1F) << 6) | (h[6] >> 2));
            hd.rawDataBlocks = h[6] & 3;
            // Stored before the checks below, so LastHeader() can also show a candidate that is
            // then refused.
            header_ = hd;
            const size_t overhead = kHeaderBytes + (hd.protectionAbsent ? 0 : kCrcBytes);
            // An index above 12 would read past kSampleRates, and a length below the overhead
            // would wrap the unsigned subtraction further down.
            if (hd.samplingFrequencyIndex > kMaxFrequencyIndex || hd.frameLength < kMinFrameLength ||
                hd.frameLength < overhead) {
                // Not a header after all: look again from just past its sync bytes.
                begin_ = at + 2;
                sync_ = -1;
                continue;
            }
            if (fill_ - at < hd.frameLength) {
                waiting = true;
            } else {
                const size_t length = hd.frameLength - overhead;
                // A 371-byte frame with a 7-byte header leaves 364 bytes, held in a block of 512
                // with the last 148 zeroed.
                const size_t block = NextPowerOfTwo(length);
                uint8_t* bytes = new (std::nothrow) uint8_t[block];
                // Consumed before the allocation is checked, so a failed allocation drops this
                // frame and the loop goes on to the next header.
                begin_ = at + hd.frameLength;
                sync_ = -1;
                if (!bytes)
                    continue;
                std::memcpy(bytes, h + overhead, length);
                std::memset(bytes + length, 0, block - length);
                frame->payload.reset(bytes);
                frame->payloadLength = length;
                frame->blockSize = block;
                frame->sampleRate = kSampleRates[hd.samplingFrequencyIndex];
                frame->channelConfiguration = hd.channelConfiguration;
                // The first frame after a restart takes pesTime; later ones add 1024 samples,
                // about 21.3 ms at 48000 Hz. A negative pesTime is passed on as it is.
                if (runningTime_ < 0.0)
                    runningTime_ = frame->pesTime;
                else
                    runningTime_ += kSamplesPerFrame / frame->sampleRate;
                frame->time = runningTime_;
                return kAdtsFrameReady;
            }
        }
        if (!InputLeft(*frame)) {
            needMore_ = true;
            return kAdtsNeedInput;
        }
    }
}

void AdtsReader::TakeInput(const AdtsFrame& frame)
{
    if (!frame.input || !InputLeft(frame))
        return;
    const size_t left = frame.inputLength - inputTaken_;
    // Bytes before begin_ are used up and make room here. sync_ is an offset into the same buffer,
    // so it has to move along.
    if (left > kAdtsBufferCapacity - fill_ && begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, fill_ - begin_);
        fill_ -= begin_;
        if (sync_ >= 0)
            sync_ -= static_cast<long>(begin_);
        begin_ = 0;
    }
    if (fill_ == kAdtsBufferCapacity) {
        // Nothing undecided can grow this large (a frame is at most 8191
        // bytes); should it happen, start over rather than stall.
        ++overflows_;
        begin_ = fill_ = 0;
        sync_ = -1;
    }
    const size_t n = left < kAdtsBufferCapacity - fill_ ? left : kAdtsBufferCapacity - fill_;
    std::memcpy(buffer_.get() + fill_, frame.input + inputTaken_, n);
    fill_ += n;
    inputTaken_ += n;
}

AdtsReader::Search AdtsReader::FindHeader(AdtsFrame* frame)
{
    const uint8_t* buf = buffer_.get();
    size_t i = begin_;
    while (i < fill_) {
        const size_t avail = fill_ - i;
        if (buf[i] == 0xFF) {
            // A lone 0xFF at the end may be the first half of a sync; begin_ stays on it until the
            // second byte arrives.
            if (avail < 2) {
                begin_ = i;
                return Search::Undecided;
            }
            if (buf[i + 1] == 0xF1 || buf[i + 1] == 0xF9) {
                begin_ = i;
                sync_ = static_cast<long>(i);
                return Search::Found;
            }
        } else if (buf[i] == 'I' && std::memcmp(buf + i, "ID3", avail < 3 ? avail : 3) == 0) {
            // A tag (or the start of one): wait until it is whole before reading it.
            if (avail < kTagBytes) {
                begin_ = i;
                return Search::Undecided;
            }
            // An accepted tag is stepped over whole, so nothing inside it can pass for a header.
            if (ReadTimestampTag(i, frame)) {
                i += kTagBytes;
                continue;
            }
        }
        ++i;
    }
    begin_ = fill_;
    return Search::Undecided;
}

bool AdtsReader::ReadTimestampTag(size_t at, AdtsFrame* frame)
{
    const TsByteReader r(buffer_.get() + at, kTagBytes);
    if (r.U8(kTagSizeByte) != kTagSize || std::memcmp(r.At(kTagFrameId), "PRIV", 4) != 0 ||
        ::strncasecmp(reinterpret_cast<const char*>(r.At(kTagOwner)), kTimestampOwner, sizeof(kTimestampOwner)) != 0)
        return false;
    uint64_t value = 0;
    if (r.ReadAt(kTagValue, 8, &value) != 0)
        return false;
    if (value > kMaxTimestamp) {
        ++invalidTimestamps_;
        lastInvalidTimestamp_ = static_cast<int64_t>(value);
        value = 0;
    }
    // 90 kHz ticks to microseconds: 900000 * 100 / 9 = 10000000, or 10 seconds. With at most 33
    // bits the product stays well inside 64.
    const int64_t micros = static_cast<int64_t>(value * 100 / 9);
    const double seconds = static_cast<double>(micros) / 1000000.0;
    // Both times change together; otherwise the next call would see a new PES time and give the
    // following frame the same timestamp again.
    lastPesTime_ = seconds;
    frame->pesTime = seconds;
    runningTime_ = -1.0;
    return true;
}

} // namespace orvanti::urlplayback
