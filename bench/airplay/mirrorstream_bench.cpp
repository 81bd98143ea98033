// Receive + decrypt + hand-over of mirrored access units on one stream: each
// unit goes through a socket pair, the mirroring stream's receive puts its
// payload straight into a pool buffer, decrypts and rewrites it there and
// hands it to a host that gives it straight back. The stream is keyed once and
// its keystream runs on across units, as a sender's does. Baseline, the socket
// floor, alternated with it (A B B A) in the same run: the same bytes sent,
// received into one buffer and decrypted there with OpenSSL AES-128-CTR on one
// cipher context. Reported as ratio_to_socket_floor, with both costs per unit
// (20 KB P-frames and 300 KB I-frames of a 1080p stream). Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target airplay_mirrorstream_bench
//   run: build/bench/bench/airplay/airplay_mirrorstream_bench
#include <benchmark/benchmark.h>

#include <algorithm>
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

// One plain packet: 128-byte header and a payload of NAL units of about 1,400
// bytes.
std::vector<uint8_t> PlainPacket(size_t payloadSize)
{
    std::vector<uint8_t> packet(128 + payloadSize, 0x5A);
    std::fill_n(packet.begin(), 128, uint8_t{0});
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
    return packet;
}

// AES-128-CTR over a payload in place, on one context whose keystream runs on.
struct Ctr
{
    Ctr()
    {
        ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, kKey, kIv);
    }
    ~Ctr() { EVP_CIPHER_CTX_free(ctx); }
    void Apply(uint8_t* data, size_t size)
    {
        int n = 0;
        EVP_EncryptUpdate(ctx, data, &n, data, static_cast<int>(size));
    }
    EVP_CIPHER_CTX* ctx;
};

struct SocketPair
{
    SocketPair()
    {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd);
        // The socket buffer holds a whole unit, so one thread can send and receive.
        int size = 4 * 1024 * 1024;
        ::setsockopt(fd[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        ::setsockopt(fd[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    ~SocketPair()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    int fd[2];
};

using Clock = std::chrono::steady_clock;

void BM_MirrorAccessUnit(benchmark::State& state)
{
    const std::vector<uint8_t> plain = PlainPacket(static_cast<size_t>(state.range(0)));
    const size_t payload = plain.size() - 128;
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
    if (!parse.SetKey(kKey, kIv)) {
        state.SkipWithError("no cipher");
        return;
    }
    parse.out = {&host.pool, &host.stop, nullptr, &host};
    SocketPair stream;
    SocketPair floor;
    Ctr sender;
    Ctr floorCipher;
    std::vector<uint8_t> wire(plain.size());
    std::vector<uint8_t> received(plain.size());

    Clock::duration streamTime{};
    Clock::duration floorTime{};
    const auto streamUnit = [&] {
        // The sender's encryption is its own work, left out of the time.
        std::memcpy(wire.data(), plain.data(), plain.size());
        sender.Apply(wire.data() + 128, payload);
        const auto start = Clock::now();
        (void)::send(stream.fd[0], wire.data(), wire.size(), 0);
        size_t got = 0;
        while (got < wire.size()) {
            const ssize_t n = ReceiveMirrorData(stream.fd[1], parse);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        streamTime += Clock::now() - start;
        return !parse.error && got == wire.size();
    };
    const auto floorUnit = [&] {
        const auto start = Clock::now();
        (void)::send(floor.fd[0], wire.data(), wire.size(), 0);
        size_t got = 0;
        while (got < received.size()) {
            const ssize_t n = ::recv(floor.fd[1], received.data() + got, received.size() - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        floorCipher.Apply(received.data() + 128, payload);
        benchmark::DoNotOptimize(received.data());
        floorTime += Clock::now() - start;
        return got == received.size();
    };

    int64_t round = 0;
    for (auto _ : state) {
        const Clock::duration before = streamTime;
        // A B B A: a change of the machine's load weighs on both.
        const bool ok = (++round % 2 != 0) ? (streamUnit() && floorUnit()) : (floorUnit() && streamUnit());
        if (!ok) {
            state.SkipWithError("the parser refused the unit");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(streamTime - before).count());
    }
    for (PelorusFrameBuffer* b : buffers) {
        std::free(b->data);
        delete b;
    }
    const auto perUnit = [round](Clock::duration total) {
        return std::chrono::duration<double, std::nano>(total).count() / static_cast<double>(round);
    };
    state.counters["ns_per_unit"] = perUnit(streamTime);
    state.counters["floor_ns_per_unit"] = perUnit(floorTime);
    state.counters["ratio_to_socket_floor"] =
        static_cast<double>(streamTime.count()) / static_cast<double>(floorTime.count());
}

} // namespace

BENCHMARK(BM_MirrorAccessUnit)->Arg(20 * 1024)->Arg(300 * 1024)->UseManualTime();
