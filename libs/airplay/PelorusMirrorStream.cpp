#include "libs/airplay/PelorusMirrorStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/airplay/PelorusStreamState.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr const char* kParserName = "RzPelorusConnection::DecryptData";
constexpr uint8_t kAccessUnitDelimiter[6] = {0, 0, 0, 1, 0x09, 0x10};
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint32_t LittleEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t LittleEndian64(const uint8_t* p)
{
    return static_cast<uint64_t>(LittleEndian32(p)) | static_cast<uint64_t>(LittleEndian32(p + 4)) << 32;
}

uint32_t BigEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8
           | p[3];
}

uint16_t BigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// A free buffer from the pool; null when the stream is stopping.
PelorusFrameBuffer* TakeBuffer(MirrorParseState& s)
{
    PelorusFrameBuffer* buffer = nullptr;
    if (!s.out.pool || !s.out.stop || !s.out.pool->Pop(&buffer, *s.out.stop))
        return nullptr;
    return buffer;
}

// The checks every pool buffer must pass before it is written; false sets the
// error flag.
bool CheckBuffer(MirrorParseState& s, PelorusFrameBuffer* buffer, size_t needed)
{
    if (!buffer->data || buffer->index < 0 || buffer->index >= kMirrorBufferCount) {
        MF_LOG_AS(kParserName) << "fatal: Decrypt Data buffer error 0";
    } else if (buffer->movieDuration > 0.0 || !buffer->isMirror) {
        MF_LOG_AS(kParserName) << "fatal: Decrypt Data buffer error 2";
    } else if (needed == 0 || needed > static_cast<size_t>(kMirrorBufferSize)) {
        MF_LOG_AS(kParserName) << "fatal: Decrypt Data buffer error 3";
    } else {
        return true;
    }
    s.error = true;
    // The buffer was not used: it goes back to the pool.
    if (s.out.pool)
        (void)s.out.pool->Push(buffer, *s.out.stop);
    return false;
}

void HandOver(MirrorParseState& s, PelorusFrameBuffer* buffer, size_t size, int type)
{
    buffer->size = static_cast<int32_t>(size);
    buffer->timestamp = static_cast<double>(s.timeMs) / 1000.0;
    buffer->dataType = type;
    buffer->isMirror = true;
    buffer->owner = s.out.owner;
    if (s.out.host)
        (void)s.out.host->CBReceiveVideo(buffer, false);
    else if (s.out.owner)
        s.out.owner->VideoFrameComplete(buffer);
}

int HandleVideo(MirrorParseState& s)
{
    const size_t size = s.payload.size();
    PelorusFrameBuffer* buffer = TakeBuffer(s);
    if (!buffer)
        return 0;
    if (!CheckBuffer(s, buffer, size == 0 ? 0 : size + sizeof(kAccessUnitDelimiter)))
        return 0;
    auto* data = static_cast<uint8_t*>(buffer->data);
    std::memcpy(data, s.payload.data(), size);
    if (s.encrypted) {
        int outLength = 0;
        if (!s.ctr || EVP_EncryptUpdate(s.ctr, data, &outLength, data, static_cast<int>(size)) != 1
            || outLength != static_cast<int>(size)) {
            MF_LOG_AS(kParserName) << "decryption Failed Error";
            (void)s.out.pool->Push(buffer, *s.out.stop);
            return -1;
        }
    }
    size_t at = 0;
    while (at < size) {
        if (size - at < 4) {
            MF_LOG_AS(kParserName) << "nalu length is less";
            break;
        }
        const uint32_t nal = BigEndian32(data + at);
        if (nal > size || nal >= 0x80000000u) {
            MF_LOG_AS(kParserName) << "decryption Failed nalu";
            s.error = true;
            (void)s.out.pool->Push(buffer, *s.out.stop);
            return 0;
        }
        std::memcpy(data + at, kStartCode, 4);
        if (nal > size - at - 4) {
            MF_LOG_AS(kParserName) << "nalu length is less";
            break;
        }
        at += 4 + nal;
    }
    std::memcpy(data + size, kAccessUnitDelimiter, sizeof(kAccessUnitDelimiter));
    HandOver(s, buffer, size + sizeof(kAccessUnitDelimiter), ENUM_INTERFACE_DATA_H264);
    return 0;
}

void HandleCodec(MirrorParseState& s)
{
    const size_t size = s.payload.size();
    if ((s.header[6] & 0x06) == 0 || size == 0)
        return;
    const uint8_t* p = s.payload.data();
    // avcC: SPS length at 6, SPS from 8, PPS length at 9 + L, PPS from 11 + L.
    if (size < 8) {
        MF_LOG_AS(kParserName) << "codec packet too short, dropped";
        return;
    }
    const size_t spsLength = BigEndian16(p + 6);
    if (size < 11 + spsLength) {
        MF_LOG_AS(kParserName) << "codec packet too short, dropped";
        return;
    }
    const size_t ppsLength = BigEndian16(p + 9 + spsLength);
    if (size < 11 + spsLength + ppsLength) {
        MF_LOG_AS(kParserName) << "codec packet too short, dropped";
        return;
    }
    PelorusFrameBuffer* buffer = TakeBuffer(s);
    if (!buffer)
        return;
    const size_t total = spsLength + ppsLength + 8;
    if (!CheckBuffer(s, buffer, total))
        return;
    auto* data = static_cast<uint8_t*>(buffer->data);
    std::memcpy(data, kStartCode, 4);
    std::memcpy(data + 4, p + 8, spsLength);
    std::memcpy(data + 4 + spsLength, kStartCode, 4);
    std::memcpy(data + 8 + spsLength, p + 11 + spsLength, ppsLength);
    HandOver(s, buffer, total, ENUM_INTERFACE_DATA_H264_CONFIG_DATA);
}

int HandlePacket(MirrorParseState& s)
{
    const int type = s.header[4];
    if (type != 5)
        s.timeMs = NtpToMilliseconds(LittleEndian64(s.header + 8));
    switch (type) {
    case 0:
        return HandleVideo(s);
    case 1:
        HandleCodec(s);
        return 0;
    case 2:
    case 5:
        return 0;
    default:
        MF_LOG_AS(kParserName) << "invalid opcode: " << type;
        return 0;
    }
}

} // namespace

MirrorParseState::~MirrorParseState()
{
    EVP_CIPHER_CTX_free(ctr);
}

bool MirrorParseState::SetKey(const uint8_t aesKey[16], const uint8_t streamIv[16])
{
    EVP_CIPHER_CTX_free(ctr);
    ctr = EVP_CIPHER_CTX_new();
    if (!ctr || EVP_EncryptInit_ex(ctr, EVP_aes_128_ctr(), nullptr, aesKey, streamIv) != 1) {
        EVP_CIPHER_CTX_free(ctr);
        ctr = nullptr;
        return false;
    }
    return true;
}

uint64_t NtpToMilliseconds(uint64_t ntp)
{
    const uint64_t seconds = ntp >> 32;
    const uint64_t fraction = ntp & 0xFFFFFFFFu;
    return seconds * 1000 + ((fraction * 1000) >> 32);
}

int DecryptData(const uint8_t* bytes, size_t length, MirrorParseState& s)
{
    while (length > 0 && !s.error) {
        const size_t take = std::min(s.needed, length);
        if (s.phase == MirrorParseState::Phase::Header) {
            std::memcpy(s.header + s.headerLength, bytes, take);
            s.headerLength += take;
            s.needed -= take;
            bytes += take;
            length -= take;
            if (s.needed > 0)
                continue;
            const uint32_t size = LittleEndian32(s.header);
            if (size > kMirrorMaxPayload) {
                MF_LOG_AS(kParserName) << "Packet size exceeds buffer size invalid";
                return -1;
            }
            s.phase = MirrorParseState::Phase::Payload;
            s.payload.clear();
            s.needed = size;
        } else {
            s.payload.insert(s.payload.end(), bytes, bytes + take);
            s.needed -= take;
            bytes += take;
            length -= take;
        }
        if (s.phase == MirrorParseState::Phase::Payload && s.needed == 0) {
            const int result = HandlePacket(s);
            s.phase = MirrorParseState::Phase::Header;
            s.headerLength = 0;
            s.needed = kMirrorHeaderSize;
            if (result < 0)
                return -1;
        }
    }
    return 0;
}

int MirroringStreamThread(void* argument)
{
    auto* state = static_cast<PelorusStreamState*>(argument);
    RzPelorusConnection* connection = state->socket.Connection();
    auto parse = std::make_unique<MirrorParseState>();
    bool keyed = false;
    {
        uint8_t aesKey[16];
        uint8_t streamIv[16];
        MirrorStreamKeys(state->mirrorKey, state->streamConnectionId, aesKey, streamIv);
        OPENSSL_cleanse(state->mirrorKey, sizeof(state->mirrorKey));
        keyed = parse->SetKey(aesKey, streamIv);
        OPENSSL_cleanse(aesKey, sizeof(aesKey));
    }
    // A later SETUP may replace the timing sockets while this thread runs: it
    // watches the ones it started with and forgets one that gets closed.
    const int listener = state->mirrorListener;
    int timing[2] = {state->announcedTiming, state->senderTiming};
    // SETUP answers only after this, and holds the stream-thread lock meanwhile.
    {
        std::lock_guard<std::mutex> lock(state->startLock);
        state->mirrorStarted = true;
    }
    state->startSignal.notify_all();
    if (!keyed) {
        MF_LOG() << "mirroring stream cipher could not be made";
        return 0;
    }
    std::vector<uint8_t> receiveBuffer(kMirrorBufferSize);
    PelorusConnectionInterface* host = state->Host();
    host->CBNotify(ENUM_INTERFACE_NOTIFY_MIRROR);
    host->CBInitVideo(true, ENUM_INTERFACE_DATA_H264, 0, 0);
    state->videoPool.Flush();
    {
        std::lock_guard<std::mutex> lock(state->bufferLock);
        state->videoBuffers.clear();
        CBVideoDataStruct_ description;
        description.dataType = ENUM_INTERFACE_DATA_H264;
        description.size = kMirrorBufferSize;
        description.isMirror = true;
        description.timestamp = 0.0;
        description.movieDuration = -1.0;
        (void)host->CBAllocateVideo(description, kMirrorBufferCount, state->videoBuffers);
        for (PelorusFrameBuffer* b : state->videoBuffers) {
            b->movieDuration = 0.0;
            if (!state->videoPool.Push(b, state->videoStop))
                break;
        }
    }
    parse->out.pool = &state->videoPool;
    parse->out.stop = &state->videoStop;
    parse->out.host = host;
    parse->out.owner = state;

    int data = -1;
    bool foreignLogged = false;
    while (!state->videoStop) {
        pollfd fds[3];
        nfds_t count = 0;
        const int watched = data >= 0 ? data : listener;
        if (watched >= 0)
            fds[count++] = {watched, POLLIN, 0};
        for (int t : timing) {
            if (t >= 0 && t != watched)
                fds[count++] = {t, POLLIN, 0};
        }
        const int ready = ::poll(fds, count, 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        bool leave = false;
        for (nfds_t i = 0; i < count && !leave; ++i) {
            if (fds[i].revents & POLLNVAL) {
                for (int& t : timing) {
                    if (t == fds[i].fd)
                        t = -1;
                }
                continue;
            }
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (fds[i].fd == listener && data < 0) {
                data = AcceptFrom(listener, connection->PeerAddress());
                if (data == kForeignPeer && !foreignLogged) {
                    MF_LOG() << "mirroring data connection from another address than the sender's closed";
                    foreignLogged = true;
                }
            } else if (fds[i].fd == data) {
                const ssize_t n = ::recv(data, receiveBuffer.data(), receiveBuffer.size(), 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    leave = true;
                    break;
                }
                if (parse->error)
                    continue;
                std::lock_guard<std::mutex> lock(connection->mirrorParseLock);
                if (DecryptData(receiveBuffer.data(), static_cast<size_t>(n), *parse) < 0)
                    leave = true;
            } else {
                // Timing datagrams are read only to be discarded.
                uint8_t datagram[4096];
                (void)ReceiveDatagramFrom(fds[i].fd, connection->PeerAddress(), datagram, sizeof(datagram));
            }
        }
        if (leave)
            break;
    }
    if (data >= 0) {
        ::shutdown(data, SHUT_RDWR);
        ::close(data);
    }
    {
        std::lock_guard<std::mutex> lock(state->bufferLock);
        state->videoBuffers.clear();
    }
    state->videoPool.Flush();
    host->CBDeInitVideo(true, ENUM_INTERFACE_DATA_H264);
    return 0;
}

} // namespace orvanti::pelorus::sdk
