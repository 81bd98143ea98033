/*
 * Plays PCM blocks through a PulseAudio stream and hands each block's tag back once the server has
 * read past it or the output closes. Open builds loop, context and stream in that order, then
 * starts a completion thread; Write queues bytes and records where each block ends in the stream.
 * The completion thread polls the server's read index, takes off the blocks that end at or before
 * it and calls the done function. Where the loop lock and pendingLock_ are both held, the loop
 * lock is taken first. The volume calls use a short-lived connection of their own.
 */
#include "libs/platform/pcmoutput.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <pulse/pulseaudio.h>

namespace MF_NAMESPACE {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);
// A stream below its start threshold is started by hand only once no block
// has come for this long: a live producer's next block is then not due, so
// what is queued is a tail. Starting earlier plays each block as it comes,
// with nothing queued behind it to cover the next one's lateness.
constexpr int64_t kTailQuietNs = 60 * 1000 * 1000;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
constexpr const char* kClientName = "Lumaro Cast receiver";

void SignalLoop(pa_threaded_mainloop* loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}

void OnContextState(pa_context*, void* loop)
{
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

void OnStreamState(pa_stream*, void* loop)
{
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

void OnStreamSuccess(pa_stream*, int, void* loop)
{
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

// With the loop locked: waits for the operation to finish and releases it.
void WaitFor(pa_threaded_mainloop* loop, pa_operation* op)
{
    // A request that could not be issued gives no operation; the caller then finds its result
    // fields unchanged.
    if (!op)
        return;
    // The wait gives up the lock so that the loop thread can run callbacks. It is repeated because
    // all the callbacks signal the same loop, so a wake-up may belong to something else.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
}

// A connected context on its own loop thread; false when no server answers.
// Call with nothing locked; returns with the loop unlocked.
bool Connect(pa_threaded_mainloop** loop, pa_context** context)
{
    *loop = pa_threaded_mainloop_new();
    // Each failure leaves what was built so far in loop and context; the caller must hand both to
    // Disconnect.
    if (!*loop)
        return false;
    *context = pa_context_new(pa_threaded_mainloop_get_api(*loop), kClientName);
    if (!*context)
        return false;
    pa_context_set_state_callback(*context, &OnContextState, *loop);
    // Never start a server of our own: no reachable server means no output.
    if (pa_context_connect(*context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_threaded_mainloop_start(*loop) < 0)
        return false;
    pa_threaded_mainloop_lock(*loop);
    pa_context_state_t state;
    // A failed or terminated context ends the wait as well, so a refused connection does not hang
    // here.
    while ((state = pa_context_get_state(*context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(*loop);
    pa_threaded_mainloop_unlock(*loop);
    return state == PA_CONTEXT_READY;
}

void Disconnect(pa_threaded_mainloop** loop, pa_context** context, pa_stream** stream = nullptr)
{
    if (*loop)
        pa_threaded_mainloop_lock(*loop);
    if (stream && *stream) {
        pa_stream_set_state_callback(*stream, nullptr, nullptr);
        pa_stream_disconnect(*stream);
        pa_stream_unref(*stream);
        *stream = nullptr;
    }
    if (*context) {
        pa_context_set_state_callback(*context, nullptr, nullptr);
        pa_context_disconnect(*context);
        pa_context_unref(*context);
        *context = nullptr;
    }
    if (*loop) {
        // The loop thread needs the lock to finish, so it is released before the stop joins that
        // thread.
        pa_threaded_mainloop_unlock(*loop);
        pa_threaded_mainloop_stop(*loop);
        pa_threaded_mainloop_free(*loop);
        *loop = nullptr;
    }
}

// Answers filled in by callbacks on the loop thread while DefaultSinkVolume waits. It lives on
// that function's stack, so each operation that uses it is waited for before the function goes on.
struct SinkQuery {
    pa_threaded_mainloop* loop = nullptr;
    std::string defaultSink;
    bool found = false;
    pa_cvolume volume{};
    bool success = false;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* user)
{
    auto* q = static_cast<SinkQuery*>(user);
    if (info && info->default_sink_name)
        q->defaultSink = info->default_sink_name;
    SignalLoop(q->loop);
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto* q = static_cast<SinkQuery*>(user);
    // A sink that is found brings one call with info and then one with eol set; an error brings
    // only the eol call, so found stays false.
    if (info && !eol) {
        q->volume = info->volume;
        q->found = true;
    }
    if (eol)
        SignalLoop(q->loop);
}

void OnContextSuccess(pa_context*, int success, void* user)
{
    auto* q = static_cast<SinkQuery*>(user);
    q->success = success != 0;
    SignalLoop(q->loop);
}

// Reads the default sink's volume; with `set`, sets it to `level` first.
bool DefaultSinkVolume(bool set, pa_volume_t level, pa_cvolume* out)
{
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool ok = false;
    if (Connect(&loop, &context)) {
        SinkQuery q;
        q.loop = loop;
        pa_threaded_mainloop_lock(loop);
        WaitFor(loop, pa_context_get_server_info(context, &OnServerInfo, &q));
        if (!q.defaultSink.empty())
            WaitFor(loop, pa_context_get_sink_info_by_name(context, q.defaultSink.c_str(), &OnSinkInfo, &q));
        if (q.found && set) {
            pa_cvolume target = q.volume;
            pa_cvolume_set(&target, q.volume.channels, level);
            WaitFor(loop, pa_context_set_sink_volume_by_name(context, q.defaultSink.c_str(), &target,
                                                             &OnContextSuccess, &q));
            q.volume = target;
            ok = q.success;
        } else {
            ok = q.found;
        }
        if (ok && out)
            *out = q.volume;
        pa_threaded_mainloop_unlock(loop);
    }
    Disconnect(&loop, &context);
    return ok;
}

} // namespace

PcmOutput::~PcmOutput()
{
    Close();
}

bool PcmOutput::Open(int sampleRate, int channels, int bitsPerSample, DoneFunction done, void* context)
{
    // Blocks of an earlier stream are reported here, while done_ and doneContext_ still belong to
    // it. This happens even if the new format is then refused.
    Close();
    pa_sample_spec spec{};
    switch (bitsPerSample) {
    case 8: spec.format = PA_SAMPLE_U8; break;
    case 16: spec.format = PA_SAMPLE_S16LE; break;
    case 24: spec.format = PA_SAMPLE_S24LE; break;
    case 32: spec.format = PA_SAMPLE_S32LE; break;
    default: return false;
    }
    // Checked before the narrowing below, where 257 channels would turn into 1.
    if (sampleRate <= 0 || channels <= 0 || channels > PA_CHANNELS_MAX)
        return false;
    spec.rate = static_cast<uint32_t>(sampleRate);
    spec.channels = static_cast<uint8_t>(channels);
    if (!pa_sample_spec_valid(&spec))
        return false;
    if (!Connect(&mainloop_, &context_)) {
        Disconnect(&mainloop_, &context_);
        return false;
    }
    // 4 for 16-bit stereo. The start threshold is cut to whole frames with it: at 11025 Hz, 44100
    // / 50 = 882 bytes becomes 880.
    frameBytes_ = pa_frame_size(&spec);
    const uint32_t bytesPerSecond = static_cast<uint32_t>(pa_bytes_per_second(&spec));
    pa_threaded_mainloop_lock(mainloop_);
    pa_stream* stream = pa_stream_new(context_, "playback", &spec, nullptr);
    bool ready = false;
    if (stream) {
        pa_stream_set_state_callback(stream, &OnStreamState, mainloop_);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        // Aims at 200 ms queued in the server: 48 kHz 16-bit stereo is 192000 bytes a second, so
        // 38400 bytes.
        attr.tlength = bytesPerSecond / 5;
        // Playback starts once 20 ms are queued; the completion loop starts a
        // shorter tail itself.
        attr.prebuf = static_cast<uint32_t>((bytesPerSecond / 50) / frameBytes_ * frameBytes_);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) == 0) {
            pa_stream_state_t state;
            while ((state = pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
                pa_threaded_mainloop_wait(mainloop_);
            ready = state == PA_STREAM_READY;
        }
    }
    pa_threaded_mainloop_unlock(mainloop_);
    if (!ready) {
        Disconnect(&mainloop_, &context_, &stream);
        return false;
    }
    stream_ = stream;
    done_ = done;
    doneContext_ = context;
    // Must restart with the stream, whose read index also counts from 0; TakePlayed compares the
    // two.
    written_ = 0;
    paused_ = false;
    // The Close above set this; left true, the first CompletionStep would end the thread.
    stopping_ = false;
    completion_.run = &PcmOutput::CompletionStep;
    completion_.argument = this;
    completion_.name = "PCM output";
    completion_.stop = false;
    if (!completion_.Start()) {
        Close();
        return false;
    }
    return true;
}

bool PcmOutput::Write(const void* data, size_t size, void* tag)
{
    if (!stream_ || !data || size == 0)
        return false;
    pa_threaded_mainloop_lock(mainloop_);
    bool ok = pa_stream_get_state(stream_) == PA_STREAM_READY
        && pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) == 0;
    if (ok) {
        std::lock_guard<std::mutex> lock(pendingLock_);
        // Two blocks of 4096 bytes end at 4096 and 8192; a read index of 5000 completes only the
        // first.
        written_ += size;
        pending_.push_back({written_, tag});
        lastWriteNs_ = NowNs();
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return ok;
}

bool PcmOutput::Pause(bool pause)
{
    if (!stream_)
        return false;
    // paused_ changes under the loop lock, where TakePlayed reads it to leave a paused stream
    // untriggered.
    pa_threaded_mainloop_lock(mainloop_);
    pa_operation* op = pa_stream_cork(stream_, pause ? 1 : 0, &OnStreamSuccess, mainloop_);
    const bool ok = op != nullptr;
    WaitFor(mainloop_, op);
    if (ok)
        paused_ = pause;
    pa_threaded_mainloop_unlock(mainloop_);
    return ok;
}

void PcmOutput::Close()
{
    // The completion thread uses the loop and the stream without null checks, so it must be
    // stopped and joined before they are released.
    stopping_ = true;
    completion_.stop = true;
    completion_.Join();
    if (mainloop_ || context_ || stream_)
        Disconnect(&mainloop_, &context_, &stream_);
    std::deque<Pending> rest;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        rest.swap(pending_);
    }
    Report(rest);
}

void PcmOutput::TakePlayed(std::deque<Pending>* played)
{
    bool failed = false;
    // Stays 0 when no timing has arrived; every pending end is above 0, so a ready stream then
    // counts nothing as played.
    int64_t readIndex = 0;
    pa_threaded_mainloop_lock(mainloop_);
    // A stream that is no longer ready will play nothing more, so all pending blocks are handed
    // back at once.
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        failed = true;
    } else {
        WaitFor(mainloop_, pa_stream_update_timing_info(stream_, &OnStreamSuccess, mainloop_));
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (timing) {
            readIndex = timing->read_index;
            bool tail;
            {
                std::lock_guard<std::mutex> lock(pendingLock_);
                tail = !pending_.empty() && NowNs() - lastWriteNs_ > kTailQuietNs;
            }
            // A tail shorter than the start threshold would otherwise never play.
            if (!timing->playing && !paused_ && tail) {
                // Not waited for: if the stream is still not playing at the next pass, it is
                // triggered again.
                pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr);
                if (op)
                    pa_operation_unref(op);
            }
        }
    }
    pa_threaded_mainloop_unlock(mainloop_);

    std::lock_guard<std::mutex> lock(pendingLock_);
    // Ends only grow, so the first block not yet read stops the search.
    while (!pending_.empty() && (failed || static_cast<int64_t>(pending_.front().end) <= readIndex)) {
        played->push_back(pending_.front());
        pending_.pop_front();
    }
}

// Works on a list already detached from pending_, so done_ runs with no lock held and may queue
// the next block through Write.
void PcmOutput::Report(std::deque<Pending>& blocks)
{
    for (const Pending& p : blocks)
        if (done_)
            done_(doneContext_, p.tag);
    blocks.clear();
}

bool PcmOutput::CompletionStep(void* self)
{
    auto* output = static_cast<PcmOutput*>(self);
    std::this_thread::sleep_for(kPollInterval);
    // A stop seen here leaves the remaining blocks for Close to report after the join.
    if (output->stopping_.load())
        return false;
    std::deque<Pending> played;
    output->TakePlayed(&played);
    output->Report(played);
    return true;
}

// PA_VOLUME_NORM, the 100% level, maps to 30, so half of it reads as 15. The channels are
// averaged.
bool PcmOutput::GetVolume(float* volume)
{
    pa_cvolume current;
    if (!volume || !DefaultSinkVolume(false, 0, &current))
        return false;
    *volume = static_cast<float>(pa_cvolume_avg(&current) * 30.0 / PA_VOLUME_NORM);
    return true;
}

bool PcmOutput::SetVolume(float volume)
{
    // NaN would slip through both comparisons below and reach lround, which has no defined result
    // for it.
    if (!std::isfinite(volume))
        return false;
    // -3 becomes 0 and 40 becomes 30, so the sink is not raised above PA_VOLUME_NORM; 7.5 gives a
    // quarter of it.
    const double clamped = volume < 0 ? 0.0 : (volume > 30 ? 30.0 : volume);
    const auto level = static_cast<pa_volume_t>(std::lround(clamped * PA_VOLUME_NORM / 30.0));
    return DefaultSinkVolume(true, level, nullptr);
}

} // namespace MF_NAMESPACE
