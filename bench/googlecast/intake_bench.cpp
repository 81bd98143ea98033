// The Cast streaming receiver per 1080p frame (200,000 bytes, a typical
// encoded 1920x1080 frame, in 1,200-byte packets): receive, assemble, decrypt
// and copy out through FrameReceiver, against OpenSSL AES-128-CTR plus a
// memcpy over the same bytes measured in the same run, reported as a ratio.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target googlecast_intake_bench
//   run: build/bench/bench/googlecast/googlecast_intake_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <openssl/evp.h>
#include <vector>

#include "libs/googlecast/RembrelFrameReceiver.h"
#include "libs/googlecast/RembrelTransportEncryption.h"

using namespace orvanti::rembrel::sdk;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kSsrc = 967343;
constexpr size_t kFrameBytes = 200000;
// A 200,000-byte frame becomes 167 packets: 166 full ones and a last one of 800 bytes.
constexpr size_t kPayloadBytes = 1200;
// Below 256, so the frame number, sent as one byte, never wraps.
constexpr int kFrames = 200;

// A repeatable 16-byte value, different for each seed: seed 1 gives bytes 31 to 46, seed 2 gives
// 62 to 77.
std::vector<uint8_t> Key(uint8_t seed)
{
    std::vector<uint8_t> k(16);
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<uint8_t>(seed * 31 + i);
    return k;
}

// The packets of frame `id`, encrypted as a sender would.
std::vector<std::vector<uint8_t>> Packets(int id, const std::vector<uint8_t>& plain, TransportEncryptionHandler* cipher,
                                          uint16_t* sequence)
{
    // AES in counter mode XORs a keystream, so decrypting plain bytes encrypts them.
    std::vector<uint8_t> encrypted;
    (void)cipher->Decrypt(id, plain, &encrypted);
    // Index of the last packet, not the count: 201,199 / 1,200 is 167, less 1 is 166. `plain` must
    // not be empty, or the result would wrap to 65535.
    const uint16_t maxPacket = static_cast<uint16_t>((encrypted.size() + kPayloadBytes - 1) / kPayloadBytes - 1);
    std::vector<std::vector<uint8_t>> packets;
    for (uint16_t p = 0; p <= maxPacket; ++p) {
        // 3,000 ticks of the 90 kHz clock are 1/30 s, matching the frame rate in the settings.
        const uint32_t ts = static_cast<uint32_t>(id) * 3000u;
        // Start of the RTP header: version 2, then payload type 96 with the marker bit set on the
        // frame's last packet only, then the sequence number, high byte first.
        std::vector<uint8_t> b = {0x80, static_cast<uint8_t>(96 | (p == maxPacket ? 0x80 : 0)),
                                  static_cast<uint8_t>(*sequence >> 8), static_cast<uint8_t>(*sequence)};
        // Runs on across frames; 200 frames of 167 packets use 33,400 numbers, so it does not
        // wrap.
        ++*sequence;
        for (uint32_t v : {ts, kSsrc})
            for (int s = 24; s >= 0; s -= 8)
                b.push_back(static_cast<uint8_t>(v >> s));
        // The Cast header flags mark a key frame and say that a reference frame number follows.
        // That number, written after the packet indexes, is the frame's own, so no frame depends
        // on another.
        b.push_back(0x80 | 0x40);
        b.push_back(static_cast<uint8_t>(id));
        for (uint16_t v : {p, maxPacket}) {
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        }
        b.push_back(static_cast<uint8_t>(id));
        // For packet 166 the range starts at 199,200 and is clipped from 200,400 to the frame's
        // end at 200,000.
        const size_t from = size_t{p} * kPayloadBytes;
        const size_t to = std::min(encrypted.size(), from + kPayloadBytes);
        b.insert(b.end(), encrypted.begin() + static_cast<std::ptrdiff_t>(from),
                 encrypted.begin() + static_cast<std::ptrdiff_t>(to));
        packets.push_back(std::move(b));
    }
    return packets;
}

void BM_ReceiveDecryptAssemble(benchmark::State& state)
{
    std::vector<uint8_t> plain(kFrameBytes);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 131 + 7);
    FrameReceiverSettings settings;
    settings.senderSsrc = kSsrc;
    settings.receiverSsrc = kSsrc + 1;
    settings.rtpPayloadType = 96;
    settings.rtpTimebase = 90000;
    settings.maxDelayMs = 400;
    settings.targetFrameRate = 30.0;
    settings.aesKey = Key(1);
    settings.aesIvMask = Key(2);
    TransportEncryptionHandler cipher;
    cipher.Initialize(settings.aesKey, settings.aesIvMask);
    uint16_t sequence = 0;
    std::vector<std::vector<std::vector<uint8_t>>> frames;
    // All packets are built before the loop, so the sender's work is never timed.
    for (int id = 0; id < kFrames; ++id)
        frames.push_back(Packets(id, plain, &cipher, &sequence));
    std::vector<uint8_t> out(1048576);

    double library = 0;
    double baseline = 0;
    for (auto _ : state) {
        // Each iteration replays the same frame numbers from 0, so it needs a receiver that has
        // not seen them. It is constructed before the clock starts.
        FrameReceiver receiver(settings, kEventMediaVideo);
        auto start = Clock::now();
        for (const auto& packets : frames) {
            for (const auto& p : packets)
                (void)receiver.ReceivePacket(p.data(), p.size());
            size_t length = 0;
            int64_t playout = 0;
            bool key = false;
            // Each frame is pulled right after its last packet, so this must succeed at once; any
            // other result fails the benchmark.
            if (receiver.PullFrame(out.data(), out.size(), &length, &playout, &key) != FrameReceiver::kFrameWritten)
                state.SkipWithError("frame not handed on");
        }
        library += std::chrono::duration<double>(Clock::now() - start).count();

        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        std::vector<uint8_t> scratch(kFrameBytes);
        start = Clock::now();
        for (int id = 0; id < kFrames; ++id) {
            // Taking the nonce from the cipher that made the packets gives the baseline the same
            // keystream. Encrypting here costs the same as decrypting, since counter mode does the
            // same work both ways.
            const auto nonce = cipher.Nonce(id);
            int written = 0;
            EVP_EncryptInit_ex(context, EVP_aes_128_ctr(), nullptr, settings.aesKey.data(), nonce.data());
            EVP_EncryptUpdate(context, scratch.data(), &written, plain.data(), static_cast<int>(plain.size()));
            std::memcpy(out.data(), scratch.data(), scratch.size());
            benchmark::DoNotOptimize(out.data());
        }
        baseline += std::chrono::duration<double>(Clock::now() - start).count();
        EVP_CIPHER_CTX_free(context);
    }
    // Five iterations of 200 frames make 1,000, so one second in total would read as 1,000 us per
    // frame.
    const double count = double(kFrames) * double(state.iterations());
    state.counters["us_per_frame"] = library / count * 1e6;
    state.counters["aes_ctr_memcpy_us_per_frame"] = baseline / count * 1e6;
    state.counters["ratio_to_aes_ctr_memcpy"] = library / baseline;
}

} // namespace

BENCHMARK(BM_ReceiveDecryptAssemble)->Unit(benchmark::kMillisecond)->Iterations(5);
