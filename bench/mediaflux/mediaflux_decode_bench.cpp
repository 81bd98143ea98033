// Cost of one 1080p H.264 picture from `decode` to the video source's
// `setFrame`, as a ratio to raw libavcodec decoding the same stream with the
// decoder's thread settings (the source keeps a reference to the decoder's
// planes, so there is no conversion to match). The feeder waits for room in
// the decoder's queue, which a sender at the stream's rate never fills. One
// decoder and one raw context serve every pass; passes alternate raw, ours,
// ours, raw.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target mediaflux_decode_bench
//   run: build/bench/bench/mediaflux/mediaflux_decode_bench
#include "mediatestkit.h"

#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/qvconditionalsync.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>


namespace {

using Clock = std::chrono::steady_clock;
using Packets = std::vector<std::vector<uint8_t>>;
using Decoder = mediaflux::QTMediafluxVideoDecoder;

const Packets& stream()
{
    static Packets packets = mediatest::benchStream1080p();
    return packets;
}

// The decoder session's slice threads.
int sessionThreads()
{
    return static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
}

// libavcodec alone, one context for every pass, as the decoder's session sets it up.
class RawDecoder {
public:
    RawDecoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_context = avcodec_alloc_context3(codec);
        m_context->thread_type = FF_THREAD_SLICE;
        m_context->thread_count = sessionThreads();
        m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(m_context, codec, nullptr);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    ~RawDecoder()
    {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }
    double pass(const Packets& packets, int* pictures)
    {
        *pictures = 0;
        const auto start = Clock::now();
        for (const auto& bytes : packets) {
            m_packet->data = const_cast<uint8_t*>(bytes.data());
            m_packet->size = static_cast<int>(bytes.size());
            avcodec_send_packet(m_context, m_packet);
            while (avcodec_receive_frame(m_context, m_frame) >= 0) {
                av_frame_unref(m_frame);
                ++*pictures;
            }
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
};

// The decoder feeding a video source, counting what reaches it.
class DecoderToSource {
public:
    explicit DecoderToSource(const Packets& packets)
    {
        for (const auto& bytes : packets)
            m_frames.push_back(
                std::make_shared<mediaflux::EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 1920, 1080, false));
        QObject::connect(&m_decoder, &Decoder::decodedVideoFrame, &m_source,
                         [this](std::shared_ptr<mediaflux::VideoDataFrame> frame) {
                             m_source.setFrame(frame);
                             std::lock_guard<std::mutex> lock(m_mutex);
                             ++m_delivered;
                             m_changed.notify_all();
                         },
                         Qt::DirectConnection);
        mediaflux::QVConditionalSync sync;
        m_decoder.init(1920, 1080, mediaflux::VIDEO_CODEC_H264, nullptr, &sync, false);
        sync.wait();
    }
    ~DecoderToSource() { m_decoder.destroy(); }

    // Seconds until `pictures` reached the source; negative when they did not
    // within a second of the last picture queued.
    double pass(int pictures)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_delivered = 0;
        }
        const auto start = Clock::now();
        for (const auto& frame : m_frames) {
            // Each delivery follows the pop that made room, so it wakes this wait.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(1),
                               [this] { return m_decoder.pendingFrames() < Decoder::kMaxQueuedFrames; });
            lock.unlock();
            m_decoder.decode(frame);
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(1), [&] { return m_delivered >= pictures; }))
            return -1;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    mediaflux::QTVideoSource m_source;
    Decoder m_decoder;
    std::vector<std::shared_ptr<mediaflux::EncodedVideoFrame>> m_frames;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_delivered = 0;
};

void BM_DecodeToSetFrame1080p(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "mediaflux_decode_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    mediaflux::initialize();
    const Packets& packets = stream();
    if (packets.empty()) {
        state.SkipWithError("ffmpeg could not make the test stream");
        return;
    }
    RawDecoder raw;
    DecoderToSource ours(packets);
    // A pass each to open the codecs before timing. The decoder holds back
    // the stream's last pictures until the next pass pushes them out, so a
    // pass after the first hands out as many pictures as it takes packets.
    int first = 0, pictures = 0;
    raw.pass(packets, &first);
    raw.pass(packets, &pictures);
    if (first == 0 || ours.pass(first) < 0) {
        state.SkipWithError("the decoder lost pictures");
        return;
    }
    double rawSeconds = 0, ourSeconds = 0;
    for (auto _ : state) {
        int rawPictures[2] = {};
        rawSeconds += raw.pass(packets, &rawPictures[0]);
        const double first = ours.pass(pictures);
        const double second = ours.pass(pictures);
        rawSeconds += raw.pass(packets, &rawPictures[1]);
        if (first < 0 || second < 0 || rawPictures[0] != pictures || rawPictures[1] != pictures) {
            state.SkipWithError("the decoder lost pictures");
            return;
        }
        ourSeconds += first + second;
        state.SetIterationTime((first + second) / 2);
    }
    const double frames = 2.0 * static_cast<double>(state.iterations()) * pictures;
    state.counters["ms_per_frame"] = ourSeconds * 1000 / frames;
    state.counters["raw_ms_per_frame"] = rawSeconds * 1000 / frames;
    state.counters["ratio_to_raw"] = ourSeconds / rawSeconds;
}
BENCHMARK(BM_DecodeToSetFrame1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
