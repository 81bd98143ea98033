// Demultiplexing and access-unit assembly per 1080p picture of a transport
// stream held in memory, as a ratio to libavformat's mpegts demuxer (its own
// parsing off) plus av_parser_parse2 for H.264 over the same bytes through a
// memory AVIOContext, measured in the same run. Beside it, the Miracast
// library's RTP intake over the same stream in RTP datagrams, as a ratio to
// the demultiplexing and assembly alone.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target urlplayback_tsdemux_bench
//   run: build/bench/bench/urlplayback/urlplayback_tsdemux_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "libs/airplay/urlplayback/ts/AccessUnitAssembler.h"
#include "libs/airplay/urlplayback/ts/TsDemuxer.h"
#include "bench/urlplayback/memory_avio.h"
#include "libs/miracast/TolvaneFramePool.h"
#include "libs/miracast/TolvaneRtpIntake.h"
#include "libs/miracast/TolvaneStreamAssembly.h"
#include "tests/libs/mediaframework/h264testsupport.h"

using namespace orvanti::urlplayback;


namespace {

constexpr int kPictures = 90;

const std::vector<uint8_t>& Stream()
{
    static const std::vector<uint8_t> bytes = benchavio::FfmpegBytes("bench.ts",
        "-f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=sample_rate=48000 -frames:v "
            + std::to_string(kPictures) + " -c:v libx264 -preset veryfast -g 30 -bf 2 -c:a aac -shortest -f mpegts");
    return bytes;
}

// Access units the demultiplexer and the assembler give out for the stream.
int DemuxAndAssemble(const std::vector<uint8_t>& ts, AccessUnitAssembler& assembler)
{
    TsDemuxer* demuxer = TsDemuxer::Create();
    int units = 0;
    for (size_t at = 0; at + kTsPacketSize <= ts.size(); at += kTsPacketSize) {
        TsPacketInfo info;
        if (TsDemuxer::ReadPacket(demuxer, ts.data() + at, kTsPacketSize, &info) != kTsPacketPayload ||
            info.codecId != kTsCodecH264)
            continue;
        AccessUnit au;
        if (assembler.Add(ts.data() + at + info.payloadOffset, static_cast<size_t>(info.payloadLength), info.pts, &au) == 1) {
            benchmark::DoNotOptimize(au.data.get());
            ++units;
        }
    }
    TsDemuxer::Destroy(demuxer);
    return units;
}

// libavformat + the H.264 parser; access units found, -1 on failure.
int LibavDemuxAndParse(const std::vector<uint8_t>& ts)
{
    benchavio::MemoryInput input{ts.data(), ts.size(), 0};
    constexpr int kIoBuffer = 64 * 1024;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    AVIOContext* io = avio_alloc_context(ioBuffer, kIoBuffer, 0, &input, benchavio::ReadMemory, nullptr, nullptr);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOPARSE;
    int units = -1;
    if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr) == 0) {
        units = 0;
        AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
        AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
        AVPacket* pkt = av_packet_alloc();
        auto parse = [&](const uint8_t* data, int size, int64_t pts, int64_t dts) {
            do {
                uint8_t* out = nullptr;
                int outSize = 0;
                const int used = av_parser_parse2(parser, ctx, &out, &outSize, data, size, pts, dts, 0);
                if (outSize > 0) {
                    benchmark::DoNotOptimize(out);
                    ++units;
                }
                data += used;
                size -= used;
            } while (size > 0);
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (fmt->streams[pkt->stream_index]->codecpar->codec_id == AV_CODEC_ID_H264)
                parse(pkt->data, pkt->size, pkt->pts, pkt->dts);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
        av_parser_close(parser);
        avformat_close_input(&fmt);
    } else {
        avformat_free_context(fmt);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return units;
}

// Times per picture and the ratio of ours to the baseline named `baseline`.
void ReportPerPicture(benchmark::State& state, double oursNs, int64_t oursUnits, const std::string& baseline,
                      double baselineNs, int64_t baselineUnits)
{
    if (oursUnits <= 0 || baselineUnits <= 0) {
        state.SkipWithError("no access units");
        return;
    }
    const double pictures = static_cast<double>(state.iterations()) * kPictures;
    const double passes = static_cast<double>(state.iterations());
    state.counters["ns_per_picture"] = oursNs / pictures;
    state.counters[baseline + "_ns_per_picture"] = baselineNs / pictures;
    state.counters["ratio_to_baseline"] = oursNs / baselineNs;
    state.counters["units_per_pass"] = static_cast<double>(oursUnits) / passes;
    state.counters[baseline + "_units_per_pass"] = static_cast<double>(baselineUnits) / passes;
}

void BM_DemuxAndAssemble1080p(benchmark::State& state)
{
    const auto& ts = Stream();
    if (ts.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    double oursNs = 0.0;
    double baselineNs = 0.0;
    int64_t oursUnits = 0;
    int64_t baselineUnits = 0;
    for (auto _ : state) {
        // A fresh assembler's 4 MiB buffer is set up outside the measured time, as a player's is.
        AccessUnitAssembler fresh;
        auto start = std::chrono::steady_clock::now();
        oursUnits += DemuxAndAssemble(ts, fresh);
        oursNs += benchavio::NsSince(start);

        start = std::chrono::steady_clock::now();
        baselineUnits += LibavDemuxAndParse(ts);
        baselineNs += benchavio::NsSince(start);
    }
    // The last unit of a stream waits for a next one: one less than libav's per pass.
    ReportPerPicture(state, oursNs, oursUnits, "libav", baselineNs, baselineUnits);
}

} // namespace

namespace {

namespace tolvane = orvanti::tolvane::sdk;

// A Miracast host that hands every buffer straight back.
class ReturningHost : public tolvane::TolvaneConnectionInterface {
public:
    ~ReturningHost() override
    {
        for (auto& b : owned_)
            delete[] static_cast<uint8_t*>(b->data);
    }
    void CBInitVideo(bool, tolvane::TolvaneInterfaceVideoDataType_, int, int) override {}
    void CBInitAudio(bool, tolvane::TolvaneInterfaceAudioDataType_, int, int, int, int) override {}
    void CBDeInitVideo(bool, tolvane::TolvaneInterfaceVideoDataType_) override {}
    void CBDeInitAudio(bool, tolvane::TolvaneInterfaceAudioDataType_) override {}
    int CBAllocateVideo(const tolvane::CBVideoDataStruct_ d, int count, std::vector<tolvane::TolvaneFrameBuffer*>& out) override
    {
        return Allocate(d.size, count, out);
    }
    int CBAllocateAudio(const tolvane::CBAudioDataStruct_ d, int count, std::vector<tolvane::TolvaneFrameBuffer*>& out) override
    {
        return Allocate(d.size, count, out);
    }
    int CBReceiveVideo(tolvane::TolvaneFrameBuffer* b, bool) override
    {
        if (b->dataType == tolvane::ENUM_INTERFACE_DATA_H264)
            ++units;
        b->owner->VideoFrameComplete(b);
        return 0;
    }
    int CBReceiveAudio(tolvane::TolvaneFrameBuffer* b, bool) override
    {
        b->owner->AudioFrameComplete(b);
        return 0;
    }
    void CBFreeVideo(std::vector<tolvane::TolvaneFrameBuffer*>&) override {}
    void CBFreeAudio(std::vector<tolvane::TolvaneFrameBuffer*>&) override {}
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(tolvane::TolvaneIntefaceNotifyType_) override {}
    std::string CBPasswordRequested() override { return {}; }
    double CBGetCurrentPlaybackTime() override { return 0; }
    void CBReserved(int32_t, int32_t) override {}

    int64_t units = 0;

private:
    int Allocate(int size, int count, std::vector<tolvane::TolvaneFrameBuffer*>& out)
    {
        for (int i = 0; i < count; ++i) {
            owned_.push_back(std::make_unique<tolvane::TolvaneFrameBuffer>());
            owned_.back()->data = new uint8_t[static_cast<size_t>(size)];
            out.push_back(owned_.back().get());
        }
        return count;
    }
    std::vector<std::unique_ptr<tolvane::TolvaneFrameBuffer>> owned_;
};

// The stream as a Miracast source sends it: seven packets per RTP datagram.
std::vector<std::vector<uint8_t>> RtpDatagrams(const std::vector<uint8_t>& ts)
{
    std::vector<std::vector<uint8_t>> out;
    const size_t step = kTsPacketSize * 7;
    for (size_t at = 0; at < ts.size(); at += step) {
        const uint16_t seq = static_cast<uint16_t>(out.size());
        std::vector<uint8_t> d = {0x80, 33, uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0, 0, 0, 0, 0x5E, 0xED};
        d.insert(d.end(), ts.begin() + long(at), ts.begin() + long(std::min(ts.size(), at + step)));
        out.push_back(std::move(d));
    }
    return out;
}

// RTP intake, reordering, demultiplexing, access-unit assembly and delivery to
// a host as the Miracast data thread does them, per 1080p picture, as a ratio
// to the demultiplexer and assembler alone over the same transport stream.
void BM_MiracastRtpIntake1080p(benchmark::State& state)
{
    const auto& ts = Stream();
    if (ts.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    const auto datagrams = RtpDatagrams(ts);
    double oursNs = 0.0;
    double baselineNs = 0.0;
    int64_t oursUnits = 0;
    int64_t baselineUnits = 0;
    for (auto _ : state) {
        ReturningHost host;
        tolvane::TolvaneFramePool pool;
        std::atomic<int64_t> received{0};
        std::atomic<int64_t> lost{0};
        tolvane::TolvaneRtpIntake intake(received, lost, [] { return int64_t{0}; });
        {
            tolvane::TolvaneStreamAssembly assembly(&host, pool);
            const auto deliver = [&assembly](const uint8_t* p, size_t n) { assembly.Payload(p, n); };
            auto start = std::chrono::steady_clock::now();
            for (const auto& d : datagrams)
                intake.Datagram(d.data(), d.size(), deliver);
            oursNs += benchavio::NsSince(start);
        }
        oursUnits += host.units;

        AccessUnitAssembler fresh;
        auto start = std::chrono::steady_clock::now();
        baselineUnits += DemuxAndAssemble(ts, fresh);
        baselineNs += benchavio::NsSince(start);
    }
    ReportPerPicture(state, oursNs, oursUnits, "demux", baselineNs, baselineUnits);
}

} // namespace

BENCHMARK(BM_MiracastRtpIntake1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_DemuxAndAssemble1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
