// Receive + decrypt + hand-over of one mirrored access unit: the packet goes
// through a socket pair, the mirroring stream's receive puts its payload
// straight into a pool buffer, decrypts and rewrites it there and hands it to
// a host that gives it straight back. Reported as a
// ratio to memcpy plus OpenSSL AES-128-CTR over the same bytes, measured in the
// same run (20 KB P-frames and 300 KB I-frames of a 1080p stream).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "libs/airplay/PelorusMirrorStream.h"

using namespace orvanti::pelorus::sdk;

namespace {

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIv[16] = {};

class ReturningHost : public PelorusFrameCompletionInterface {
public:
    void VideoFrameComplete(PelorusFrameBuffer* b) override { (void)pool.Push(b, stop); }
    void AudioFrameComplete(PelorusFrameBuffer*) override {}
    BlockingFrameQueue<PelorusFrameBuffer*> pool{kMirrorBufferCount};
    std::atomic<bool> stop{false};
};

// One packet: 128-byte header and a payload of NAL units of about 1,400 bytes,
// encrypted from the start of the keystream.
std::vector<uint8_t> Packet(size_t payloadSize)
{
    std::vector<uint8_t> packet(128 + payloadSize, 0x5A);
    std::memset(packet.data(), 0, 128);
    for (int i = 0; i < 4; ++i)
        packet[i] = static_cast<uint8_t>(payloadSize >> (8 * i));
    size_t at = 128;
    while (at + 4 < packet.size()) {
        const size_t n = std::min<size_t>(1400, packet.size() - at - 4);
        packet[at] = 0;
        packet[at + 1] = 0;
        packet[at + 2] = static_cast<uint8_t>(n >> 8);
        packet[at + 3] = static_cast<uint8_t>(n);
        at += 4 + n;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, kKey, kIv);
    EVP_EncryptUpdate(ctx, packet.data() + 128, &n, packet.data() + 128, static_cast<int>(payloadSize));
    EVP_CIPHER_CTX_free(ctx);
    return packet;
}

double BaselineNs(const std::vector<uint8_t>& packet, int rounds)
{
    std::vector<uint8_t> copy(packet.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, kKey, kIv);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(copy.data(), packet.data(), packet.size());
        int n = 0;
        EVP_EncryptUpdate(ctx, copy.data() + 128, &n, copy.data() + 128, static_cast<int>(packet.size() - 128));
        benchmark::DoNotOptimize(copy.data());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EVP_CIPHER_CTX_free(ctx);
    return std::chrono::duration<double, std::nano>(took).count() / rounds;
}

void BM_MirrorAccessUnit(benchmark::State& state)
{
    const std::vector<uint8_t> packet = Packet(static_cast<size_t>(state.range(0)));
    const double baseline = BaselineNs(packet, 200);
    ReturningHost host;
    std::vector<PelorusFrameBuffer*> buffers;
    for (int i = 0; i < kMirrorBufferCount; ++i) {
        auto* b = new PelorusFrameBuffer();
        b->index = i;
        b->data = std::malloc(kMirrorBufferSize);
        buffers.push_back(b);
        (void)host.pool.Push(b, host.stop);
    }
    MirrorParseState parse;
    (void)parse.SetKey(kKey, kIv);
    parse.out = {&host.pool, &host.stop, nullptr, &host};
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    int size = 4 * 1024 * 1024;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    const auto start = std::chrono::steady_clock::now();
    int64_t units = 0;
    for (auto _ : state) {
        // Every unit starts the keystream afresh, as the packet was encrypted.
        (void)parse.SetKey(kKey, kIv);
        // The socket buffer holds a whole unit, so one thread can send and receive.
        (void)::send(pair[0], packet.data(), packet.size(), 0);
        size_t got = 0;
        while (got < packet.size()) {
            const ssize_t n = ReceiveMirrorData(pair[1], parse);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (parse.error)
            state.SkipWithError("the parser refused the unit");
        ++units;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(pair[0]);
    ::close(pair[1]);
    for (PelorusFrameBuffer* b : buffers) {
        std::free(b->data);
        delete b;
    }
    const double ns = std::chrono::duration<double, std::nano>(took).count() / static_cast<double>(units);
    state.counters["baseline_ns"] = baseline;
    state.counters["ratio_to_baseline"] = ns / baseline;
}

} // namespace

BENCHMARK(BM_MirrorAccessUnit)->Arg(20 * 1024)->Arg(300 * 1024)->UseRealTime();
