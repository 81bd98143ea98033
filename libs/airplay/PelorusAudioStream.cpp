/*
 * Receives one audio stream over UDP, puts its packets in order, decrypts them and hands them to
 * the host with a presentation time. AudioStreamThread builds an AudioStream, whose Run() prepares
 * the buffers, sends the decoder configuration and then loops over the sockets. Each data packet
 * passes through the jitter buffer into a buffer from the shared pool, while sync packets supply
 * the clock that turns RTP time into milliseconds. The stream ends on the stop flag, after silence
 * or when polling fails, and the buffers are let go before the host is told to shut audio down.
 */
#include "libs/airplay/PelorusAudioStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

#include "libs/airplay/PelorusStateFile.h"
#include "libs/airplay/PelorusStreamState.h"
#include "libs/airplay/PelorusbplistParser.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr int kReceiveBufferBytes = 163840;
// Seconds from the NTP epoch, 1900, to the Unix epoch, 1970.
constexpr int64_t kNtpToUnixSeconds = 2208988800LL;
constexpr int kSilenceMs = 2000;

void PutLittleEndian32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Decrypts in place, whole 16-byte blocks only; the rest stays as it came. Of 100 bytes the first
// 96 are decrypted and the last 4 are left alone. Every call starts again from `iv`, so a lost
// packet does not spoil the next. Padding is switched off because OpenSSL would otherwise hold
// back the last block and the length check would fail.
bool CbcDecrypt(EVP_CIPHER_CTX* ctx, const uint8_t key[16], const uint8_t iv[16], uint8_t* data, size_t length)
{
    const size_t whole = length & ~static_cast<size_t>(15);
    if (whole == 0)
        return true;
    int out = 0;
    return EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv) == 1 && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
           && EVP_DecryptUpdate(ctx, data, &out, data, static_cast<int>(whole)) == 1
           && out == static_cast<int>(whole);
}

// The state-file bound of one stream's jitter buffer.
size_t JitterMaxBytes()
{
    const std::string text = PelorusStateValue("airplay/jittermaxbytes", std::to_string(kJitterDefaultMaxBytes));
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull skips leading blanks and accepts a minus sign, turning "-1" into a huge number, so
    // the first character must be a digit. Trailing text, overflow and zero also fall back to the
    // default.
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value == 0 || value > SIZE_MAX) {
        MF_LOG() << "airplay/jittermaxbytes \"" << text << "\" is not a size, " << kJitterDefaultMaxBytes << " used";
        return kJitterDefaultMaxBytes;
    }
    return static_cast<size_t>(value);
}

// The state of one running audio stream, owned by its thread.
class AudioStream {
public:
    explicit AudioStream(PelorusStreamState& state)
        : state_(state)
        , host_(state.Host())
        , sender_(state.socket.Connection()->PeerAddress())
        , alac_(state.audioStart.format == kAudioFormatAlac)
        , type_(alac_ ? ENUM_INTERFACE_DATA_ALAC : ENUM_INTERFACE_DATA_AAC)
    {
        std::memcpy(key_, state.audioStart.key, sizeof(key_));
        // The key moves into this object and the shared copy is wiped, so every new stream needs
        // its key set again in audioStart. The destructor wipes this copy.
        OPENSSL_cleanse(state.audioStart.key, sizeof(state.audioStart.key));
        std::memcpy(iv_, state.audioStart.iv, sizeof(iv_));
    }
    ~AudioStream() { OPENSSL_cleanse(key_, sizeof(key_)); }

    void Run()
    {
        int size = kReceiveBufferBytes;
        socklen_t length = sizeof(size);
        (void)::setsockopt(data_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        // The size read back is not used; the call shows that the socket is usable. Leaving here
        // comes before CBInitAudio, so no CBDeInitAudio is owed.
        if (::getsockopt(data_, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0) {
            MF_LOG() << "audio receive buffer size not readable";
            return;
        }
        host_->CBInitAudio(true, static_cast<PelorusInterfaceAudioDataType_>(type_), 0, 0, 0, 0);
        // A failed Start() still runs the whole teardown below, because the host has already been
        // initialised.
        if (Start())
            Loop();
        jitter_.reset();
        {
            std::lock_guard<std::mutex> lock(state_.bufferLock);
            state_.audioBuffers.clear();
        }
        state_.audioPool.Flush();
        host_->CBDeInitAudio(true, static_cast<PelorusInterfaceAudioDataType_>(type_));
    }

private:
    bool Start()
    {
        // Buffers left from an earlier stream must not be handed out again.
        state_.audioPool.Flush();
        {
            std::lock_guard<std::mutex> lock(state_.bufferLock);
            state_.audioBuffers.clear();
            CBAudioDataStruct_ description{};
            description.size = kAudioBufferSize;
            description.timestamp = 0.0;
            description.movieDuration = -1.0;
            description.isMirror = true;
            description.dataType = type_;
            (void)host_->CBAllocateAudio(description, kAudioBufferCount, state_.audioBuffers);
            // The host fills the list and the pool then circulates the same pointers. A push that
            // fails because of a stop ends the filling; the stop also shows at the Pop below.
            for (PelorusFrameBuffer* b : state_.audioBuffers) {
                b->movieDuration = 0.0;
                if (!state_.audioPool.Push(b, state_.audioStop))
                    break;
            }
        }
        const size_t maxBytes = JitterMaxBytes();
        // ALAC gets larger figures than AAC: six times the first and five times the second.
        jitter_ = alac_ ? std::make_unique<JitterBuffer>(600000, 100000, JitterBuffer::Clock(), maxBytes)
                        : std::make_unique<JitterBuffer>(100000, 20000, JitterBuffer::Clock(), maxBytes);
        cipher_.reset(EVP_CIPHER_CTX_new());
        if (!cipher_)
            return false;
        PelorusFrameBuffer* buffer = nullptr;
        // The first buffer carries the decoder configuration instead of sound, so that the host
        // has it before any packet. Its timestamp of -1.0 and its own data type set it apart.
        if (!state_.audioPool.Pop(&buffer, state_.audioStop))
            return false;
        uint8_t config[48];
        size_t size = 4;
        if (alac_) {
            AlacConfiguration(state_.audioStart.samplesPerFrame, config);
            size = sizeof(config);
            FillTrack(buffer);
        } else {
            const uint8_t eld[4] = {0xF8, 0xE8, 0x50, 0x00};
            std::memcpy(config, eld, sizeof(eld));
        }
        std::memcpy(buffer->data, config, size);
        buffer->size = static_cast<int32_t>(size);
        buffer->timestamp = -1.0;
        buffer->dataType = alac_ ? ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA : ENUM_INTERFACE_DATA_AAC_CONFIG_DATA;
        buffer->isMirror = true;
        buffer->owner = &state_;
        (void)host_->CBReceiveAudio(buffer, false);
        return true;
    }

    // Four fields of 64 bytes each, at offsets 0, 64, 128 and 192. Track() is read for each
    // buffer, so a change of title reaches the host with the next packet.
    void FillTrack(PelorusFrameBuffer* buffer)
    {
        const TrackInformation track = state_.Track();
        std::memcpy(buffer->metadata, track.album, 64);
        std::memcpy(buffer->metadata + 64, track.artist, 64);
        std::memcpy(buffer->metadata + 128, track.genre, 64);
        std::memcpy(buffer->metadata + 192, track.title, 64);
    }

    void Loop()
    {
        std::vector<uint8_t> datagram(4096);
        // Only the sender's own datagrams keep the stream alive: a flood from
        // another address must not postpone its end.
        auto heard = std::chrono::steady_clock::now();
        while (!state_.audioStop) {
            // Room for the control, data and two timing sockets; a fifth watch() would need a
            // larger array.
            pollfd fds[4];
            nfds_t count = 0;
            // Leaves out closed sockets (-1) and repeats. A socket listed twice would be read
            // twice for a single datagram.
            auto watch = [&](int s) {
                if (s < 0)
                    return;
                for (nfds_t i = 0; i < count; ++i) {
                    if (fds[i].fd == s)
                        return;
                }
                fds[count++] = {s, POLLIN, 0};
            };
            watch(control_);
            watch(data_);
            for (int t : timing_)
                watch(t);
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - heard)
                                    .count();
            // Poll waits only for what is left of the silence limit: after 500 ms of quiet, 1500
            // ms. A wake-up that brings nothing from the sender therefore does not extend the
            // limit, and neither does an interrupted poll.
            const int ready = silent >= kSilenceMs ? 0 : ::poll(fds, count, static_cast<int>(kSilenceMs - silent));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                MF_LOG() << (ready == 0 ? "no audio for 2 seconds, audio stream ends" : "audio select failure");
                return;
            }
            for (nfds_t i = 0; i < count; ++i) {
                if (fds[i].revents & POLLNVAL) {
                    // A timing socket that a later SETUP replaced.
                    for (int& t : timing_) {
                        // Once set to -1 it is no longer watched; a closed descriptor would make
                        // each poll return at once.
                        if (t == fds[i].fd)
                            t = -1;
                    }
                    continue;
                }
                if (!(fds[i].revents & POLLIN))
                    continue;
                const int n = ReceiveDatagramFrom(fds[i].fd, sender_, datagram.data(),
                                                  static_cast<int>(datagram.size()));
                if (n == kForeignPeer && !foreignLogged_) {
                    MF_LOG() << "audio datagrams from another address than the sender's dropped";
                    foreignLogged_ = true;
                }
                if (n < 0)
                    continue;
                // Any datagram from the sender counts as life, including those on the timing
                // sockets, whose content is not used here.
                heard = std::chrono::steady_clock::now();
                if (fds[i].fd == data_) {
                    Store(datagram.data(), static_cast<size_t>(n));
                    if (!Drain())
                        return;
                } else if (fds[i].fd == control_) {
                    AudioSync sync;
                    if (ParseSyncPacket(datagram.data(), static_cast<size_t>(n), sync)) {
                        // The latest sync packet replaces the one before, so later packets are
                        // timed against the sender's newest clock reading.
                        sync_ = sync;
                        synced_ = true;
                    }
                }
            }
        }
    }

    void Store(const uint8_t* bytes, size_t length)
    {
        RtpAudioPacket rtp;
        if (!ParseRtpAudioPacket(bytes, length, rtp))
            return;
        // The node is ours until Insert() accepts it. When Insert() refuses, it has to go back
        // through Release(), or the jitter buffer would lose it.
        JitterPacket* node = jitter_->TakeNode(rtp.payloadLength);
        if (!node) {
            std::printf("Jitter Buffer free buffer Failed\n");
            return;
        }
        std::memcpy(node->data, rtp.payload, rtp.payloadLength);
        node->start = 0;
        node->length = rtp.payloadLength;
        node->sequence = rtp.sequence;
        node->rtpTime = rtp.rtpTime;
        node->arrivalUs = jitter_->Now();
        if (!jitter_->Insert(node))
            jitter_->Release(node);
    }

    // False when the stream is stopping while it waits for a free buffer.
    bool Drain()
    {
        int gap = 0;
        while (JitterPacket* packet = jitter_->Pop(&gap)) {
            // Pop() leaves the packet at the head until RemoveHead(), so after the reset the loop
            // meets the same packets again. ALAC skips this branch and plays on across the gap.
            if (gap && !alac_) {
                // The packets behind the gap start a new sequence at once.
                jitter_->Reset(0, 10000);
                gap = 0;
                continue;
            }
            gap = 0;
            jitter_->RemoveHead();
            // Until the first sync packet there is no clock to place a packet on, so it is
            // discarded and counts as played. The node is released before the result is looked at,
            // so a stop does not leak it.
            const bool played = !synced_ || Play(*packet);
            jitter_->Release(packet);
            if (!played)
                return false;
        }
        return true;
    }

    // False means only that the stream is stopping. Waiting here for a free buffer also pauses the
    // reading of the sockets, so a slow host holds back the whole loop.
    bool Play(const JitterPacket& packet)
    {
        const int64_t presentationMs = AudioPresentationMs(sync_, packet.rtpTime);
        PelorusFrameBuffer* buffer = nullptr;
        if (!state_.audioPool.Pop(&buffer, state_.audioStop))
            return false;
        // A payload larger than the pool buffer is cut to its size.
        const size_t size = std::min(packet.length, static_cast<size_t>(kAudioBufferSize));
        buffer->dataType = type_;
        buffer->timestamp = static_cast<double>(presentationMs) / 1000.0;
        buffer->size = static_cast<int32_t>(size);
        buffer->isMirror = true;
        buffer->owner = &state_;
        if (alac_)
            FillTrack(buffer);
        auto* data = static_cast<uint8_t*>(buffer->data);
        // The packet is copied first and decrypted inside the pool buffer, so the jitter node
        // keeps the received bytes.
        std::memcpy(data, packet.data + packet.start, size);
        if (!CbcDecrypt(cipher_.get(), key_, iv_, data, size)) {
            MF_LOG() << "audio decryption failed, packet dropped";
            (void)state_.audioPool.Push(buffer, state_.audioStop);
            // One bad packet does not end the stream; its buffer has gone back to the pool.
            return true;
        }
        (void)host_->CBReceiveAudio(buffer, false);
        return true;
    }

    PelorusStreamState& state_;
    PelorusConnectionInterface* host_;
    // Datagrams are taken only from the sender's address.
    const uint32_t sender_;
    bool foreignLogged_ = false;
    // The sockets this stream started with (the audio set-up stops the thread
    // before it replaces its own; the timing sockets may go meanwhile).
    const int control_ = state_.audioStart.control;
    const int data_ = state_.audioStart.data;
    int timing_[2] = {state_.audioStart.timing[0], state_.audioStart.timing[1]};
    // Must stay declared before type_, which is initialised from it.
    const bool alac_;
    const int type_;
    uint8_t key_[16];
    uint8_t iv_[16];
    std::unique_ptr<JitterBuffer> jitter_;
    Cipher cipher_;
    // Meaningful only once synced_ is true.
    AudioSync sync_;
    bool synced_ = false;
};

} // namespace

// ---------------------------------------------------------------- wire formats

bool ParseRtpAudioPacket(const uint8_t* bytes, size_t length, RtpAudioPacket& packet)
{
    // On success `payload` points into `bytes`, so it lives no longer than the datagram. A packet
    // that is all header passes with a payload length of 0.
    if (length < 12)
        return false;
    size_t header = 12;
    if (bytes[0] & 0x10) {
        if (length < 16)
            return false;
        // The extension length counts 32-bit words behind its own 4 bytes: a value of 2 gives a
        // header of 16 + 8 = 24 bytes. A header longer than the datagram is refused.
        header = 16 + 4 * static_cast<size_t>(ReadBigEndian(bytes + 14, 2));
        if (length < header)
            return false;
    }
    packet.sequence = static_cast<uint16_t>(ReadBigEndian(bytes + 2, 2));
    packet.rtpTime = ReadBigEndian32(bytes + 4);
    packet.payload = bytes + header;
    packet.payloadLength = length - header;
    return true;
}

bool ParseSyncPacket(const uint8_t* bytes, size_t length, AudioSync& sync)
{
    if (length != 20 || (bytes[0] != 0x80 && bytes[0] != 0x90) || bytes[1] != 0xD4)
        return false;
    const uint64_t seconds = ReadBigEndian32(bytes + 8);
    const uint64_t fraction = ReadBigEndian32(bytes + 12);
    // The fraction is in units of 1/2^32 second: 0x80000000 gives 500 ms. The product fits in 64
    // bits, and the signed seconds let times before 1970 come out negative.
    sync.timeMs = (static_cast<int64_t>(seconds) - kNtpToUnixSeconds) * 1000
                  + static_cast<int64_t>((fraction * 1000) >> 32);
    sync.rtpTime = ReadBigEndian32(bytes + 16);
    return true;
}

int64_t AudioPresentationMs(const AudioSync& sync, uint32_t rtpTime)
{
    // Subtracting in 32 bits and reading the result as signed survives the wrap of the RTP clock.
    // With a sync time of 0xFFFFFF00 and a packet time of 0x00000100 the delta is 512 samples,
    // which adds 11 ms, and with the fixed 180 the packet is due 191 ms after the sync time.
    const int64_t delta = static_cast<int32_t>(rtpTime - sync.rtpTime);
    return sync.timeMs + delta * 1000 / 44100 + 180;
}

bool DecryptAudioPayload(const uint8_t key[16], const uint8_t iv[16], uint8_t* data, size_t length)
{
    // Uses a context of its own, so it needs no running stream; a failed allocation returns false.
    Cipher cipher(EVP_CIPHER_CTX_new());
    return cipher && CbcDecrypt(cipher.get(), key, iv, data, length);
}

void AlacConfiguration(int samplesPerFrame, uint8_t out[48])
{
    // Twelve little-endian words fill the 48 bytes exactly. The frame size lands at offset 4 and
    // the rate at offset 44, as 44 AC 00 00.
    const uint32_t words[12] = {0, static_cast<uint32_t>(samplesPerFrame), 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100};
    for (int i = 0; i < 12; ++i)
        PutLittleEndian32(out + 4 * i, words[i]);
}

int AudioStreamThread(void* argument)
{
    auto* state = static_cast<PelorusStreamState*>(argument);
    // The temporary is destroyed at the end of this statement, so the key is wiped before the
    // thread returns. The state must outlive the thread.
    AudioStream(*state).Run();
    return 0;
}

} // namespace orvanti::pelorus::sdk
