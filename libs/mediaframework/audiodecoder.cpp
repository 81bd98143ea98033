/*
 * Decodes audio on a thread of its own, between two bounded queues. Compressed buffers enter the
 * input queue, are decoded or copied into PCM buffers allocated by the sink, and go back to their
 * owner after use. The sink receives each filled PCM buffer and returns it to the pool, so a sink
 * that holds them all makes the decoding thread wait. The public class wraps this in a guard that
 * turns callers away once closing begins, which lets the handle be deleted while other threads may
 * still be calling.
 */
#include "libs/mediaframework/audiodecoder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "libs/mediaframework/alacdecoder.h"
#include "libs/mediaframework/audioaac.h"
#include "libs/runtime/blockingframequeue.h"
#include "libs/runtime/log.h"
#include "libs/runtime/thread.h"

#ifdef MF_WITH_OPUS
#include <opus/opus.h>
#endif

namespace MF_NAMESPACE {

using FrameBuffer = MF_NAME(FrameBuffer);
using Sink = MF_NAME(ConnectionInterface);

namespace {

// Must not be smaller than kOutputBuffers: StartOutput fills the pool from the decoding thread,
// the same thread that would have to empty it.
constexpr int kPoolBound = 16;
constexpr int kOutputBuffers = 16;
// In bytes, whereas the AAC threshold below is in samples per channel.
constexpr int kAlacThreshold = 4096;
constexpr int kAacSamplesThreshold = 1024;
#ifdef MF_WITH_PCM_PASSTHROUGH
// PCM buffers of a passed-through stream hold at least this many bytes.
constexpr int kPcmPassThroughBytes = 8192;
#endif
#ifdef MF_WITH_OPUS
// Opus PCM goes out in buffers of this size (three 10-ms stereo packets at
// 48 kHz); what a packet adds beyond it is carried to the next buffer.
constexpr int kOpusPcmBytes = 5760;
constexpr int kOpusMaxSamplesPerChannel = 5760;
#endif
const auto kPcm = static_cast<MF_NAME(InterfaceAudioDataType_)>(kPcmDataType);

} // namespace

// The smallest whole number of frames that reaches the threshold, so that collected frames need
// not be split. For 1408-byte frames and a threshold of 4096, two give 2816 and three give 4224,
// which is the result. A frame size of 0 or less gives 0, which Place treats as no output.
int AudioPcmBufferSize(int frameBytes, int threshold)
{
    if (frameBytes <= 0)
        return 0;
    if (frameBytes >= threshold)
        return frameBytes;
    int k = 2;
    while (k * frameBytes < threshold)
        ++k;
    return k * frameBytes;
}

// Owns the decoding thread and what it works on. Codec and accumulation state belong to that
// thread until the destructor has joined it. The list of PCM buffers is also read when the sink
// returns one, possibly from another thread, so it has a lock.
class AUDDecAudioHandle : public MF_NAME(FrameCompletionInterface) {
public:
    // Only prepares the thread; nothing runs until Start, so a failed start can be reported by
    // Init.
    AUDDecAudioHandle(Sink* sink, MF_NAME(InterfaceAudioDataType_) type)
        : type_(type), sink_(sink), accumulation_(kAudioAccumulationBytes)
    {
        thread_.run = &AUDDecAudioHandle::Step;
        thread_.argument = this;
        thread_.name = "Orvanti " MF_PRODUCT_TEXT " Audio Decoder Thread";
    }

    // The join comes first because the thread uses the codecs, the sink and the compressed buffers
    // released below. The output list is emptied before CBDeInitAudio, so PCM buffers the sink
    // returns during that call are ignored.
    ~AUDDecAudioHandle()
    {
        BeginClose();
        thread_.Join();
        aac_.Close();
#ifdef MF_WITH_OPUS
        opus_decoder_destroy(opus_);
        opus_ = nullptr;
#endif
        AlacFreeDecoder(alac_);
        alac_ = nullptr;
        ClearOutputList();
        sink_->CBDeInitAudio(mirror_, kPcm);
        FreeOwnBuffers();
    }

    bool Start() { return thread_.Start(); }

    // Sets the closing flag and wakes every wait; the destructor then joins.
    void BeginClose()
    {
        // The flags are set before the wake-ups, so a thread that wakes finds them set and does
        // not go back to waiting.
        closing_ = true;
        thread_.stop = true;
        pool_.WakeAll();
        input_.WakeAll();
    }

    // On -1 the buffer was not queued and stays with the caller; on 0 it comes back later through
    // its owner.
    int Decode(FrameBuffer* buffer)
    {
        if (closing_.load() || !input_.Push(buffer, closing_))
            return -1;
        return 0;
    }

    // Every queued compressed buffer goes back to its own owner.
    void Flush()
    {
        // Pop returns at once on an empty queue when told the owner is closing.
        const std::atomic<bool> noWait{true};
        FrameBuffer* buffer = nullptr;
        // Deliver also calls this on the decoding thread, so it must not wait for input. The
        // buffer being decoded has already left the queue and is handed back separately by
        // DecodeProcess.
        while (!closing_.load() && input_.Pop(&buffer, noWait))
            HandBack(buffer);
    }

    // Makes the buffers for compressed input. Each is listed both in out, for the caller's use,
    // and in ownBuffers_, which is what frees it. The mirror flag is kept for later CBDeInitAudio
    // calls, which have no buffer to take it from.
    int AllocateMemory(const CBAudioDataStruct_& description, int count, std::vector<FrameBuffer*>& out)
    {
        mirror_ = description.isMirror;
        int made = 0;
        for (int i = 0; i < count; ++i) {
            auto* b = new FrameBuffer;
            b->index = i;
            b->data = description.size > 0 ? std::malloc(static_cast<size_t>(description.size)) : nullptr;
            FrameBytes(*b) = description.size;
            b->dataType = description.dataType;
            out.push_back(b);
            ownBuffers_.push_back(b);
            ++made;
        }
        return made;
    }

    // Covers only the compressed buffers made by AllocateMemory; PCM buffers belong to the sink.
    // Entries leave the list as they are freed, so the destructor can call this again after
    // FreeMemory.
    void FreeOwnBuffers()
    {
        while (!ownBuffers_.empty()) {
            FrameBuffer* b = ownBuffers_.back();
            ownBuffers_.pop_back();
            std::free(b->data);
            delete b;
        }
    }

    void VideoFrameComplete(FrameBuffer*) override {}

    // Called when the sink is done with a PCM buffer. One from an earlier format is no longer in
    // the list and is dropped, since its size may not suit the current stream. The lock stops the
    // list from being replaced between the check and the push.
    void AudioFrameComplete(FrameBuffer* buffer) override
    {
        std::lock_guard<std::mutex> lock(outputLock_);
        if (std::find(outputs_.begin(), outputs_.end(), buffer) != outputs_.end())
            (void)pool_.Push(buffer, closing_);
    }

private:
    static bool Step(void* self) { return static_cast<AUDDecAudioHandle*>(self)->DecodeProcess(); }

    // One pass of the thread: take a compressed buffer, process it by the stream type fixed at
    // construction, and return it. The hand-back also happens when processing reports closing, so
    // the owner does not lose the buffer.
    bool DecodeProcess()
    {
        FrameBuffer* in = nullptr;
        if (!input_.Pop(&in, closing_))
            return false;
        bool goOn = true;
        if (type_ == kAacDataType)
            goOn = ProcessAac(in);
#ifdef MF_WITH_OPUS
        else if (type_ == ENUM_INTERFACE_DATA_OPUS)
            goOn = ProcessOpus(in);
#endif
#ifdef MF_WITH_ALAC
        else if (type_ == ENUM_INTERFACE_DATA_ALAC)
            goOn = ProcessAlac(in);
#endif
#ifdef MF_WITH_PCM_PASSTHROUGH
        else if (type_ == kPcmDataType)
            goOn = ProcessPcm(in);
#endif
        HandBack(in);
        return goOn;
    }

    // A configuration buffer reopens the codec but announces nothing yet: frame size, rate and
    // channels are taken from the first decoded frame. Undecodable frames are skipped and the
    // thread goes on; false comes only from a wait cut short by closing.
    bool ProcessAac(FrameBuffer* in)
    {
#ifdef MF_WITH_ADTS
        const bool adts = in->dataType == ENUM_INTERFACE_DATA_AAC_ADTS_CONFIG_DATA;
#else
        const bool adts = false;
#endif
        if (in->dataType == kAacConfigDataType || adts) {
            if (aacConfigured_) {
                // The list is emptied before the sink is told, so PCM buffers it returns in
                // response do not re-enter the pool.
                aac_.Close();
                ClearOutputList();
                sink_->CBDeInitAudio(mirror_, kPcm);
            }
            // A refused configuration leaves a codec that fails every frame,
            // so the stream stays silent until a configuration that decodes.
            if (adts ? !aac_.OpenAdts()
                     : !aac_.Open(static_cast<const uint8_t*>(in->data), static_cast<size_t>(std::max(FrameBytes(*in), 0))))
                MF_LOG() << "AAC configuration refused (" << FrameBytes(*in) << " bytes)";
            aacConfigured_ = true;
            ClearOutputList();
            // The pool may still hold buffers of the old stream, which must not be filled for the
            // new one.
            pool_.Flush();
            return true;
        }
        // Frames that arrive before the first configuration are dropped.
        if (!aacConfigured_)
            return true;
        if (!aac_.DecodeFrame(static_cast<const uint8_t*>(in->data), static_cast<size_t>(std::max(FrameBytes(*in), 0))))
            return true;
        const bool formatChanged = aac_.PcmBytes() != frameBytes_ || aac_.SampleRate() != rate_ ||
                                   aac_.Channels() != channels_;
        if (kAudioReannounceOnFormatChange && formatChanged && !OutputListEmpty()) {
            MF_LOG() << "AAC format changed to " << aac_.SampleRate() << " Hz, " << aac_.Channels()
                     << " channels, " << aac_.Samples() << " samples; the PCM stream is announced again";
            ClearOutputList();
            sink_->CBDeInitAudio(mirror_, kPcm);
        }
        // An empty list doubles as the sign that the stream has not been announced.
        if (OutputListEmpty()) {
            const int f = aac_.PcmBytes();
            // For stereo the threshold is 2 * 2 * 1024 = 4096 bytes. A 1024-sample frame reaches
            // it and goes out directly; frames of 480 samples, 1920 bytes, are collected three to
            // a 5760-byte buffer.
            const int t = aac_.Channels() * 2 * kAacSamplesThreshold;
            StartOutput(in, f, t, aac_.SampleRate(), aac_.Channels());
        }
        return Place(in, [this](uint8_t* out, int capacity) { return aac_.WriteS16(out, capacity); });
    }

#ifdef MF_WITH_OPUS
    // Decoded packets are appended to the accumulation buffer and leave it in fixed-size pieces,
    // at the earliest when the next packet arrives. The configuration already names rate and
    // channels, so the output is announced at once.
    bool ProcessOpus(FrameBuffer* in)
    {
        if (in->dataType == ENUM_INTERFACE_DATA_OPUS_CONFIG_DATA) {
            if (opus_) {
                opus_decoder_destroy(opus_);
                opus_ = nullptr;
                ClearOutputList();
                sink_->CBDeInitAudio(mirror_, kPcm);
            }
            // A configuration buffer carries the rate in the width field and the channel count in
            // the height field.
            const int rate = FrameWidth(*in);
            const int channels = FrameHeight(*in);
            int error = OPUS_OK;
            OpusDecoder* decoder = opus_decoder_create(rate, channels, &error);
            if (!decoder || error != OPUS_OK) {
                MF_LOG() << "Opus configuration of " << rate << " Hz, " << channels << " channels refused";
                opus_decoder_destroy(decoder);
                return true;
            }
            StartOutput(in, kOpusPcmBytes, kOpusPcmBytes, rate, channels);
            opus_ = decoder;
            return true;
        }
        if (!opus_ || bufferSize_ <= 0)
            return true;
        // Whole buffers go out first; a remainder is carried to the next one.
        while (fill_ >= kOpusPcmBytes) {
            FrameBuffer* out = nullptr;
            if (!pool_.Pop(&out, closing_))
                return false;
            std::memcpy(out->data, accumulation_.data(), kOpusPcmBytes);
            fill_ -= kOpusPcmBytes;
            // With 20-ms stereo packets at 48 kHz, 3840 bytes each, two make 7680: 5760 go out and
            // 1920 move to the front. memmove is needed because a longer remainder would overlap
            // its target.
            std::memmove(accumulation_.data(), accumulation_.data() + kOpusPcmBytes, static_cast<size_t>(fill_));
            Deliver(out, in, kOpusPcmBytes);
        }
        const int frameBytes = channels_ * 2;
        // opus_decode counts room in samples per channel. The cap is 120 ms at 48 kHz, the longest
        // Opus packet, and the second term keeps the write inside the accumulation buffer.
        const int room = std::min(kOpusMaxSamplesPerChannel,
                                  (static_cast<int>(accumulation_.size()) - fill_) / frameBytes);
        const int samples =
            opus_decode(opus_, static_cast<const unsigned char*>(in->data), std::max(FrameBytes(*in), 0),
                        reinterpret_cast<opus_int16*>(accumulation_.data() + fill_), room, 0);
        // An error is negative, so a bad packet adds nothing and the collected PCM stays as it
        // was.
        if (samples > 0)
            fill_ += samples * frameBytes;
        return true;
    }
#endif

#ifdef MF_WITH_ALAC
    // The parameter record gives frame length and rate, so the output is announced before any
    // frame is decoded. After a refused record there is no decoder, and frames are dropped until a
    // usable record arrives.
    bool ProcessAlac(FrameBuffer* in)
    {
        if (in->dataType == ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA) {
            if (alac_) {
                AlacFreeDecoder(alac_);
                alac_ = nullptr;
                ClearOutputList();
                sink_->CBDeInitAudio(mirror_, kPcm);
            }
            alac_ = AlacCreateDecoder(static_cast<const uint8_t*>(in->data),
                                      static_cast<size_t>(std::max(FrameBytes(*in), 0)));
            // The PCM path carries 16-bit samples only.
            if (alac_ && alac_->sampleSize != 16) {
                MF_LOG() << "ALAC sample size " << int(alac_->sampleSize) << " not played";
                AlacFreeDecoder(alac_);
                alac_ = nullptr;
            }
            if (!alac_) {
                MF_LOG() << "ALAC parameter record refused (" << FrameBytes(*in) << " bytes)";
                return true;
            }
            // Four bytes per sample pair holds because only 16-bit records get this far. A frame
            // length of 352 gives 1408 bytes, below the threshold, so three frames share a
            // 4224-byte buffer.
            StartOutput(in, static_cast<int>(alac_->frameLength) * 4, kAlacThreshold,
                        static_cast<int>(alac_->sampleRate), 2);
            return true;
        }
        if (!alac_)
            return true;
        AlacDecoder* alac = alac_;
        const int frameBytes = static_cast<int>(alac->frameLength) * 4;
        return Place(in, [in, alac, frameBytes](uint8_t* out, int capacity) {
            // AlacDecodeFrame is not told the capacity and can write up to a full frame, so the
            // room has to be checked beforehand.
            if (capacity < frameBytes)
                return -1;
            int32_t length = 0;
            AlacDecodeFrame(alac, static_cast<const uint8_t*>(in->data), static_cast<size_t>(std::max(FrameBytes(*in), 0)),
                            out, &length);
            return length > 0 ? static_cast<int>(length) : -1;
        });
    }
#endif

#ifdef MF_WITH_PCM_PASSTHROUGH
    // PCM from the source: each buffer is copied unchanged into a PCM buffer
    // of the sink, announced as decoded audio is.
    bool ProcessPcm(FrameBuffer* in)
    {
        const int bytes = FrameBytes(*in);
        const int rate = FrameWidth(*in);
        const int channels = FrameHeight(*in);
        if (!in->data || bytes <= 0 || rate <= 0 || channels <= 0)
            return true;
        // A larger buffer also forces a new announcement, since the copy below needs the room; a
        // smaller one fits the existing PCM buffers.
        if ((rate != rate_ || channels != channels_ || bytes > bufferSize_) && !OutputListEmpty()) {
            ClearOutputList();
            sink_->CBDeInitAudio(mirror_, kPcm);
        }
        if (OutputListEmpty()) {
            // The minimum size lets buffers of varying length up to 8192 bytes pass without
            // announcing the stream again.
            const int size = std::max(bytes, kPcmPassThroughBytes);
            StartOutput(in, size, size, rate, channels);
        }
        FrameBuffer* out = nullptr;
        if (!pool_.Pop(&out, closing_))
            return false;
        std::memcpy(out->data, in->data, static_cast<size_t>(bytes));
        Deliver(out, in, bytes);
        return true;
    }
#endif

    // A new stream format: tell the sink and take its 16 PCM buffers.
    void StartOutput(FrameBuffer* in, int frameBytes, int threshold, int rate, int channels)
    {
        // These fields describe the announced stream and steer Place and Deliver, so they are set
        // before the sink is called. PCM collected for the former stream is discarded by resetting
        // fill_.
        frameBytes_ = frameBytes;
        threshold_ = threshold;
        bufferSize_ = AudioPcmBufferSize(frameBytes, threshold);
        rate_ = rate;
        channels_ = channels;
        fill_ = 0;
        // Place collects up to one whole PCM buffer here, so large frames may need more than the
        // initial size.
        if (static_cast<int>(accumulation_.size()) < bufferSize_)
            accumulation_.resize(static_cast<size_t>(bufferSize_));
        sink_->CBInitAudio(FrameMirror(*in), kPcm, rate, channels, 16, bufferSize_);
        CBAudioDataStruct_ description{};
        description.size = bufferSize_;
        description.sampleFreq = rate;
        description.channels = channels;
        description.timestamp = in->timestamp;
        description.movieDuration = static_cast<decltype(description.movieDuration)>(FrameCarried(*in));
        description.isMirror = FrameMirror(*in);
        description.dataType = kPcmDataType;
        // Held while the sink allocates, so the sink must not return a buffer from inside
        // CBAllocateAudio: this mutex is not recursive and the call would deadlock.
        std::lock_guard<std::mutex> lock(outputLock_);
        outputs_.clear();
        sink_->CBAllocateAudio(description, kOutputBuffers, outputs_);
        // More than asked for would not fit the pool; those stay with the sink.
        if (outputs_.size() > static_cast<size_t>(kOutputBuffers))
            outputs_.resize(kOutputBuffers);
        // Removes buffers of the previous list, so that the pool holds only those just allocated.
        pool_.Flush();
        for (FrameBuffer* b : outputs_)
            (void)pool_.Push(b, closing_);
    }

    // Writes one decoded frame: straight into a PCM buffer when a frame fills
    // one, else collected until at least the threshold is reached. `write`
    // puts the frame at its pointer (room for capacity bytes) and returns its
    // length, or -1 when there is nothing to write. False ends the thread.
    template <typename Write>
    bool Place(FrameBuffer* in, Write write)
    {
        if (bufferSize_ <= 0)
            return true;
        if (frameBytes_ >= threshold_) {
            FrameBuffer* out = nullptr;
            if (!pool_.Pop(&out, closing_))
                return false;
            const int length = write(static_cast<uint8_t*>(out->data), bufferSize_);
            // Nothing was decoded, so the buffer goes straight back to the pool; the sink never
            // saw it and could not return it.
            if (length <= 0) {
                (void)pool_.Push(out, closing_);
                return true;
            }
            Deliver(out, in, length);
            return true;
        }
        // Collected bytes never outgrow one PCM buffer, even when a frame is
        // shorter than announced.
        if (fill_ > 0 && (fill_ >= threshold_ || fill_ + frameBytes_ > bufferSize_)) {
            FrameBuffer* out = nullptr;
            if (!pool_.Pop(&out, closing_)) {
                fill_ = 0;
                return false;
            }
            std::memcpy(out->data, accumulation_.data(), static_cast<size_t>(fill_));
            const int length = fill_;
            // Reset before the new frame is written, which then starts at the front of the
            // accumulation buffer.
            fill_ = 0;
            Deliver(out, in, length);
        }
        // A full collection therefore waits for the next frame. With 1408-byte frames fill_ grows
        // to 1408, 2816 and 4224; the fourth call delivers 4224 bytes and then stores its own
        // frame at offset 0.
        const int length = write(accumulation_.data() + fill_, bufferSize_ - fill_);
        if (length > 0)
            fill_ += length;
        return true;
    }

    // Labels the PCM buffer and passes it to the sink. Timestamp and carried value come from the
    // compressed buffer in hand, which for collected audio is the one that triggered delivery.
    void Deliver(FrameBuffer* out, FrameBuffer* in, int length)
    {
        FrameBytes(*out) = length;
        out->dataType = kPcmDataType;
        FrameWidth(*out) = rate_;
        FrameHeight(*out) = channels_;
        out->bitsPerSample = 16;
        out->timestamp = in->timestamp;
        FrameCarried(*out) = FrameCarried(*in);
        FrameMirror(*out) = FrameMirror(*in);
        CopyFrameExtras(*out, *in);
        // Makes the sink's return call reach AudioFrameComplete here, which puts the buffer back
        // into the pool.
        out->owner = this;
        // A negative answer from the sink discards the compressed input still queued; those
        // buffers go back to their owners undecoded.
        if (sink_->CBReceiveAudio(out, false) < 0)
            Flush();
    }

    void HandBack(FrameBuffer* buffer)
    {
        // The owner may be any object that queued the buffer, not just this decoder; without one
        // there is nowhere to return it.
        if (buffer && buffer->owner)
            buffer->owner->AudioFrameComplete(buffer);
    }

    // Only forgets the pointers, since the sink owns the buffers. Stale entries may remain in the
    // pool until it is flushed.
    void ClearOutputList()
    {
        std::lock_guard<std::mutex> lock(outputLock_);
        outputs_.clear();
    }

    bool OutputListEmpty()
    {
        std::lock_guard<std::mutex> lock(outputLock_);
        return outputs_.empty();
    }

    const MF_NAME(InterfaceAudioDataType_) type_;
    Sink* const sink_;
    AudioAacCodec aac_;
    bool aacConfigured_ = false;
    AlacDecoder* alac_ = nullptr;
#ifdef MF_WITH_OPUS
    OpusDecoder* opus_ = nullptr;
#endif

    std::mutex outputLock_;
    std::vector<FrameBuffer*> outputs_;
    // PCM buffers free to be filled; input_ below holds compressed buffers waiting to be decoded.
    BlockingFrameQueue<FrameBuffer*> pool_{kPoolBound};
    BlockingFrameQueue<FrameBuffer*> input_{kPoolBound};
    std::atomic<bool> closing_{false};
    bool mirror_ = false;
    std::vector<FrameBuffer*> ownBuffers_;
    MF_NAME(Thread) thread_;

    // Collects PCM from frames smaller than a PCM buffer; the first fill_ bytes are valid.
    std::vector<uint8_t> accumulation_;
    int fill_ = 0;
    int frameBytes_ = 0;
    int threshold_ = 0;
    // 0 until a stream has been announced, which makes Place and the Opus path ignore frames.
    int bufferSize_ = 0;
    int rate_ = 0;
    int channels_ = 0;
};

MF_NAME(AudioDecoder)::MF_NAME(AudioDecoder)() = default;

MF_NAME(AudioDecoder)::~MF_NAME(AudioDecoder)()
{
    Close();
}

// Replaces any running decoder, which is closed first. Init and Close both change handle_ outside
// the guard, so they must not run at the same time.
int MF_NAME(AudioDecoder)::Init(Sink* sink, MF_NAME(InterfaceAudioDataType_) type)
{
    Close();
    if (!sink)
        return -1;
    auto* handle = new AUDDecAudioHandle(sink, type);
    if (!handle->Start()) {
        delete handle;
        return -1;
    }
    // No caller is inside while the guard is closed.
    handle_ = handle;
    guard_.Reopen();
    return 0;
}

void MF_NAME(AudioDecoder)::Close()
{
    AUDDecAudioHandle* handle = handle_;
    // A Decode waiting for room returns -1 before the handle goes.
    guard_.Close([handle] {
        if (handle)
            handle->BeginClose();
    });
    // Callers are out and new ones are refused by now, so the handle can go; its destructor joins
    // the thread.
    handle_ = nullptr;
    delete handle;
}

int MF_NAME(AudioDecoder)::Decode(FrameBuffer* buffer)
{
    CallerGuard::Scope inside(guard_);
    // The scope is false once closing has begun; while it is held, Close cannot get as far as
    // deleting the handle.
    if (!inside || !handle_)
        return -1;
    return handle_->Decode(buffer);
}

void MF_NAME(AudioDecoder)::Flush()
{
    CallerGuard::Scope inside(guard_);
    if (inside && handle_)
        handle_->Flush();
}

int MF_NAME(AudioDecoder)::AllocateMemory(CBAudioDataStruct_ description, int count,
                                          std::vector<FrameBuffer*>& out)
{
    CallerGuard::Scope inside(guard_);
    if (!inside || !handle_)
        return 0;
    return handle_->AllocateMemory(description, count, out);
}

// Frees what AllocateMemory created, whatever list is passed. The caller's list is left unchanged,
// so its pointers must not be used afterwards.
void MF_NAME(AudioDecoder)::FreeMemory(std::vector<FrameBuffer*>&)
{
    CallerGuard::Scope inside(guard_);
    if (inside && handle_)
        handle_->FreeOwnBuffers();
}

void MF_NAME(AudioDecoder)::Pause(bool) {}

double MF_NAME(AudioDecoder)::GetCurrentPlaybackTime()
{
    return 0.0;
}

} // namespace MF_NAMESPACE
