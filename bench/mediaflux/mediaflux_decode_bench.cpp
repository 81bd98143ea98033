// Cost of one 1080p H.264 picture from `decode` to the video source's
// `setFrame`, as a ratio to bare libavcodec decoding of the same stream.
#include "mediatestkit.h"

#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/qvconditionalsync.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Clock = std::chrono::steady_clock;
using Packets = std::vector<std::vector<uint8_t>>;

const Packets& stream()
{
    static Packets packets = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath("bench.h264");
        mediatest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v", "60", "-c:v",
                              "libx264", "-preset", "veryfast", "-profile:v", "high", "-pix_fmt", "yuv420p", "-f",
                              "h264", path});
        return mediatest::readPackets(path);
    }();
    return packets;
}

// The baseline: libavcodec alone, with the decoder's own thread settings.
double rawDecodeSeconds(const Packets& packets, int* pictures)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    *pictures = 0;
    const auto start = Clock::now();
    for (const auto& bytes : packets) {
        packet->data = const_cast<uint8_t*>(bytes.data());
        packet->size = static_cast<int>(bytes.size());
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) >= 0)
            ++*pictures;
    }
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) >= 0)
        ++*pictures;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return seconds;
}

double decoderToSourceSeconds(const Packets& packets, int* pictures)
{
    mediaflux::QTVideoSource source;
    mediaflux::QTMediafluxVideoDecoder decoder;
    std::atomic<int> delivered{0};
    QObject::connect(&decoder, &mediaflux::QTMediafluxVideoDecoder::decodedVideoFrame, &source,
                     [&](std::shared_ptr<mediaflux::VideoDataFrame> frame) {
                         source.setFrame(frame);
                         ++delivered;
                     },
                     Qt::DirectConnection);
    mediaflux::QVConditionalSync sync;
    decoder.init(1920, 1080, mediaflux::VIDEO_CODEC_H264, nullptr, &sync, false);
    sync.wait();
    const auto start = Clock::now();
    for (const auto& bytes : packets)
        decoder.decode(std::make_shared<mediaflux::EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 1920, 1080, true));
    decoder.destroy();
    *pictures = delivered;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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
    double raw = 0, ours = 0;
    int rawPictures = 0, ourPictures = 0;
    for (auto _ : state) {
        raw += rawDecodeSeconds(packets, &rawPictures);
        const double seconds = decoderToSourceSeconds(packets, &ourPictures);
        ours += seconds;
        state.SetIterationTime(seconds);
    }
    if (ourPictures != rawPictures) {
        state.SkipWithError("the decoder lost pictures");
        return;
    }
    const double frames = static_cast<double>(state.iterations()) * ourPictures;
    state.counters["ms_per_frame"] = ours * 1000 / frames;
    state.counters["raw_ms_per_frame"] = raw * 1000 / frames;
    state.counters["ratio_to_raw"] = ours / raw;
}
BENCHMARK(BM_DecodeToSetFrame1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
