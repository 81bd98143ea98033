#include "libs/airplay/PelorusMirrorStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "libs/airplay/PelorusStreamState.h"
#include "libs/airplay/PelorusbplistParser.h"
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

// A free buffer from the pool (the spare first); null when the stream is stopping.
PelorusFrameBuffer* TakeBuffer(MirrorParseState& s)
{
    PelorusFrameBuffer* buffer = s.spare;
    s.spare = nullptr;
    if (buffer)
        return buffer;
    if (!s.out.pool || !s.out.stop || !s.out.pool->Pop(&buffer, *s.out.stop))
        return nullptr;
    return buffer;
}

void ReturnBuffer(MirrorParseState& s, PelorusFrameBuffer* buffer)
{
    if (s.out.pool && buffer)
        (void)s.out.pool->Push(buffer, *s.out.stop);
}

// The checks every pool buffer must pass before it is written; false sets the
// error flag and gives the buffer back to the pool.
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
    ReturnBuffer(s, buffer);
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

// A decrypted access unit in its buffer: length prefixes become start codes in
// place and the delimiter goes behind it.
void HandleVideo(MirrorParseState& s, PelorusFrameBuffer* buffer)
{
    const size_t size = s.payloadSize;
    auto* data = static_cast<uint8_t*>(buffer->data);
    size_t at = 0;
    while (at < size) {
        if (size - at < 4) {
            MF_LOG_AS(kParserName) << "nalu length is less";
            break;
        }
        const uint32_t nal = ReadBigEndian32(data + at);
        if (nal > size || nal >= 0x80000000u) {
            MF_LOG_AS(kParserName) << "decryption Failed nalu";
            s.error = true;
            ReturnBuffer(s, buffer);
            return;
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
}

// avcC in its buffer: SPS length at 6, SPS from 8, PPS length at 9 + L, PPS
// from 11 + L, rewritten in place (every move goes to a lower address) into
// start code, SPS, start code, PPS.
void HandleCodec(MirrorParseState& s, PelorusFrameBuffer* buffer)
{
    const size_t size = s.payloadSize;
    auto* p = static_cast<uint8_t*>(buffer->data);
    const size_t spsLength = size >= 8 ? ReadBigEndian(p + 6, 2) : 0;
    const size_t ppsLength = size >= 11 + spsLength ? ReadBigEndian(p + 9 + spsLength, 2) : 0;
    if (size < 8 || size < 11 + spsLength || size < 11 + spsLength + ppsLength) {
        MF_LOG_AS(kParserName) << "codec packet too short, dropped";
        ReturnBuffer(s, buffer);
        return;
    }
    std::memmove(p + 4, p + 8, spsLength);
    std::memcpy(p, kStartCode, 4);
    std::memcpy(p + 4 + spsLength, kStartCode, 4);
    std::memmove(p + 8 + spsLength, p + 11 + spsLength, ppsLength);
    HandOver(s, buffer, spsLength + ppsLength + 8, ENUM_INTERFACE_DATA_H264_CONFIG_DATA);
}

void ExpectHeader(MirrorParseState& s)
{
    s.phase = MirrorParseState::Phase::Header;
    s.headerLength = 0;
    s.needed = kMirrorHeaderSize;
}

void Skip(MirrorParseState& s, size_t bytes)
{
    if (bytes == 0) {
        ExpectHeader(s);
        return;
    }
    s.phase = MirrorParseState::Phase::Skip;
    s.needed = bytes;
}

// A complete header: where its payload goes. -1 closes the connection.
int StartPacket(MirrorParseState& s)
{
    const uint32_t size = LittleEndian32(s.header);
    if (size > kMirrorMaxPayload) {
        MF_LOG_AS(kParserName) << "Packet size exceeds buffer size invalid";
        return -1;
    }
    const int type = s.header[4];
    if (type != 5)
        s.timeMs = NtpToMilliseconds(LittleEndian64(s.header + 8));
    size_t keep = 0;
    if (type == 0) {
        PelorusFrameBuffer* buffer = TakeBuffer(s);
        if (!buffer) { // stopping: the packet is dropped
            Skip(s, size);
            return 0;
        }
        if (!CheckBuffer(s, buffer, size == 0 ? 0 : size + sizeof(kAccessUnitDelimiter)))
            return 0;
        s.target = buffer;
        keep = size;
    } else if (type == 1) {
        if ((s.header[6] & 0x06) != 0 && size > 0) {
            // The record's two sets end within 11 + 2 * 65535 bytes; a buffer holds that.
            keep = std::min<size_t>(size, kMirrorBufferSize);
            PelorusFrameBuffer* buffer = TakeBuffer(s);
            if (!buffer || !CheckBuffer(s, buffer, keep)) {
                if (!s.error)
                    Skip(s, size);
                return 0;
            }
            s.target = buffer;
        }
    } else if (type != 2 && type != 5) {
        MF_LOG_AS(kParserName) << "invalid opcode: " << type;
    }
    if (!s.target) {
        Skip(s, size);
        return 0;
    }
    s.phase = MirrorParseState::Phase::Payload;
    s.payloadSize = keep;
    s.payloadLength = 0;
    s.skipAfter = size - keep;
    s.needed = keep;
    return 0;
}

// The kept payload is complete: decrypt (video), rewrite, hand over.
int FinishPacket(MirrorParseState& s)
{
    PelorusFrameBuffer* buffer = s.target;
    s.target = nullptr;
    if (s.header[4] == 0)
        HandleVideo(s, buffer);
    else
        HandleCodec(s, buffer);
    if (!s.error)
        Skip(s, s.skipAfter);
    return 0;
}

} // namespace

MirrorParseState::~MirrorParseState()
{
    if (target)
        ReturnBuffer(*this, target);
    if (spare)
        ReturnBuffer(*this, spare);
    delete ctr;
}

bool MirrorParseState::SetKey(const uint8_t aesKey[16], const uint8_t streamIv[16])
{
    delete ctr;
    ctr = nullptr;
    return PairingContext::CreateCtr(aesKey, streamIv, &ctr) == 0;
}

uint64_t NtpToMilliseconds(uint64_t ntp)
{
    const uint64_t seconds = ntp >> 32;
    const uint64_t fraction = ntp & 0xFFFFFFFFu;
    return seconds * 1000 + ((fraction * 1000) >> 32);
}

uint8_t* MirrorReceiveSpace(MirrorParseState& s, size_t* room)
{
    switch (s.error ? MirrorParseState::Phase::Skip : s.phase) {
    case MirrorParseState::Phase::Header:
        *room = s.needed;
        return s.header + s.headerLength;
    case MirrorParseState::Phase::Payload:
        *room = s.needed;
        return static_cast<uint8_t*>(s.target->data) + s.payloadLength;
    case MirrorParseState::Phase::Skip:
        break;
    }
    *room = s.error ? sizeof(s.scratch) : std::min(s.needed, sizeof(s.scratch));
    return s.scratch;
}

int MirrorBytesReceived(MirrorParseState& s, size_t length)
{
    if (s.error || length == 0)
        return 0;
    switch (s.phase) {
    case MirrorParseState::Phase::Header:
        s.headerLength += length;
        s.needed -= length;
        return s.needed > 0 ? 0 : StartPacket(s);
    case MirrorParseState::Phase::Payload: {
        uint8_t* bytes = static_cast<uint8_t*>(s.target->data) + s.payloadLength;
        // The keystream runs over the video payloads only, as they arrive.
        if (s.encrypted && s.header[4] == 0 && aes_ctr_crypt(s.ctr, bytes, length, bytes) != 0) {
            MF_LOG_AS(kParserName) << "decryption Failed Error";
            ReturnBuffer(s, s.target);
            s.target = nullptr;
            return -1;
        }
        s.payloadLength += length;
        s.needed -= length;
        return s.needed > 0 ? 0 : FinishPacket(s);
    }
    case MirrorParseState::Phase::Skip:
        s.needed -= length;
        if (s.needed == 0)
            ExpectHeader(s);
        return 0;
    }
    return 0;
}

int DecryptData(const uint8_t* bytes, size_t length, MirrorParseState& s)
{
    while (length > 0 && !s.error) {
        size_t room = 0;
        uint8_t* into = MirrorReceiveSpace(s, &room);
        const size_t take = std::min(room, length);
        std::memcpy(into, bytes, take);
        bytes += take;
        length -= take;
        if (MirrorBytesReceived(s, take) < 0)
            return -1;
    }
    return 0;
}

namespace {

// At a packet start: the header into its buffer and whatever follows straight
// into a free pool buffer, where a video payload stays. -2 when no pool buffer
// is free right now (the caller receives the header alone).
ssize_t ReceivePacketStart(int socket, MirrorParseState& s)
{
    if (!s.spare) {
        // Pops without waiting: the packet may need no buffer at all.
        const std::atomic<bool> doNotWait{true};
        if (!s.out.pool || !s.out.pool->Pop(&s.spare, doNotWait))
            return -2;
    }
    if (!s.spare->data) // CheckBuffer reports it once a packet needs it
        return -2;
    iovec parts[2] = {{s.header, kMirrorHeaderSize},
                      {s.spare->data, kMirrorBufferSize - sizeof(kAccessUnitDelimiter)}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    const size_t header = std::min<size_t>(static_cast<size_t>(n), kMirrorHeaderSize);
    size_t rest = static_cast<size_t>(n) - header;
    if (MirrorBytesReceived(s, header) < 0)
        return -1;
    if (rest == 0)
        return n;
    // The header is complete. Bytes that are not this packet's kept payload
    // (another packet's, or one that needs no buffer) are fed on from a copy.
    PelorusFrameBuffer* landed = s.phase == MirrorParseState::Phase::Payload ? s.target : s.spare;
    auto* bytes = static_cast<uint8_t*>(landed ? landed->data : nullptr);
    size_t inPlace = 0;
    if (landed && landed == s.target)
        inPlace = std::min(rest, s.needed);
    std::vector<uint8_t> after;
    if (bytes && rest > inPlace)
        after.assign(bytes + inPlace, bytes + rest);
    if (inPlace > 0 && MirrorBytesReceived(s, inPlace) < 0)
        return -1;
    if (!after.empty() && DecryptData(after.data(), after.size(), s) < 0)
        return -1;
    return n;
}

} // namespace

ssize_t ReceiveMirrorData(int socket, MirrorParseState& s)
{
    if (!s.error && s.phase == MirrorParseState::Phase::Header && s.headerLength == 0) {
        const ssize_t n = ReceivePacketStart(socket, s);
        if (n != -2)
            return n;
    }
    size_t room = 0;
    uint8_t* into = MirrorReceiveSpace(s, &room);
    ssize_t n;
    do {
        n = ::recv(socket, into, room, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    return MirrorBytesReceived(s, static_cast<size_t>(n)) < 0 ? -1 : n;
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
                // Received straight into place, under the lock of the client's parsers.
                std::lock_guard<std::mutex> lock(connection->mirrorParseLock);
                if (ReceiveMirrorData(data, *parse) <= 0)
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
    // A buffer of an unfinished packet goes back to the pool before the host
    // takes its buffers back.
    parse.reset();
    {
        std::lock_guard<std::mutex> lock(state->bufferLock);
        state->videoBuffers.clear();
    }
    state->videoPool.Flush();
    host->CBDeInitVideo(true, ENUM_INTERFACE_DATA_H264);
    return 0;
}

} // namespace orvanti::pelorus::sdk
