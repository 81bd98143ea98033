// The RTSP session set-up of a sender's control socket: SETUP of the session
// and of the mirroring and audio streams, RECORD, GET_PARAMETER and
// SET_PARAMETER (volume, track information, cover art) and TEARDOWN.
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/airplay/PelorusBplistWriter.h"
#include "libs/airplay/PelorusKeyExchange.h"
#include "libs/airplay/PelorusReceiverInfo.h"
#include "libs/airplay/PelorusStreamState.h"
#include "libs/airplay/PelorusbplistParser.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"

namespace orvanti::pelorus::sdk {

namespace {

// The arguments are the protocol, the CSeq echo and the body length. The echo carries its own line
// end and may be empty, so its placeholder stands directly against Content-Length.
constexpr const char* kSetupAnswer =
    "%s 200 OK\r\nServer: AirTunes/230.33\r\nSession: 1\r\nAudio-Jack-Status: connected\r\n%sContent-Length: %d\r\n\r\n";
constexpr const char* kServerError = "%s 500 Internal Server Error\r\n\r\n";
// Bounds each port search: the mirroring listener tries 7100 to 8099 and the announced timing
// socket 2001 to 3000. Audio pairs advance by 4, so from 61875 they reach the 65535 limit after
// 915 pairs, before this count is used up.
constexpr int kPortTries = 1000;
constexpr int kMirrorPortBase = 7100;
constexpr int kAudioPortBase = 61875;
constexpr int kTimingPortBase = 2001;
// The two stream types a SETUP may ask for; the same number goes back as "type" in the answer.
constexpr int kStreamMirroring = 110;
constexpr int kStreamAudio = 96;

// What a SETUP body said; -1 (or false) for what it did not say.
struct SetupBody {
    std::string model;
    bool hasName = false;
    std::wstring name;
    bool hasMacAddress = false;
    std::string macAddress;
    // Only its presence matters here: 0 or more makes a mirroring answer carry the event and
    // timing ports and ends the playlist sessions instead of pausing them.
    int64_t et = -1;
    // Taken from the top level or from the first stream, whichever entry is visited later.
    int64_t timingPort = -1;
    std::string eiv;
    std::string ekey;
    // Still -1 after reading means that the request sets up the session and no stream.
    int64_t streamType = -1;
    bool hasStreamConnectionId = false;
    // Read as a signed integer and cast back, which keeps all 64 bits, so an id with the top bit
    // set survives.
    uint64_t streamConnectionId = 0;
    bool hasAudioFormat = false;
    int64_t audioFormat = 0;
    bool usingScreen = false;
    int64_t spf = -1;
};

// Checks the type before comparing, since the key's value is a union and only an ASCII key holds a
// C string there. A null key matches nothing.
bool KeyIs(const plist_dict_entry* e, const char* name)
{
    return e->key && e->key->type == PLIST_ASCII && std::strcmp(e->key->value.ascii, name) == 0;
}

// Leaves *out untouched when the node is null or not an integer, so a value of the wrong type
// counts as not sent.
bool IntegerOf(const plist_node* v, int64_t* out)
{
    if (!v || v->type != PLIST_INTEGER)
        return false;
    *out = static_cast<int64_t>(v->value.integer);
    return true;
}

// Fills the stream fields from one element of "streams". Unknown keys and values of the wrong type
// are passed over, and an element that is no dictionary changes nothing.
void ReadStream(const plist_node* dict, SetupBody& body)
{
    if (!dict || dict->type != PLIST_DICT)
        return;
    // Entries are chained through `previous`; with a duplicate key, the entry visited last wins.
    for (const plist_dict_entry* e = dict->value.dict; e; e = e->previous) {
        int64_t n = 0;
        if (KeyIs(e, "type") && IntegerOf(e->value, &n)) {
            body.streamType = n;
        } else if (KeyIs(e, "streamConnectionID") && IntegerOf(e->value, &n)) {
            body.streamConnectionId = static_cast<uint64_t>(n);
            body.hasStreamConnectionId = true;
        } else if (KeyIs(e, "audioFormat") && IntegerOf(e->value, &n)) {
            body.audioFormat = n;
            body.hasAudioFormat = true;
        } else if (KeyIs(e, "usingScreen") && e->value && e->value->type == PLIST_TRUE) {
            body.usingScreen = true;
        } else if (KeyIs(e, "spf") && IntegerOf(e->value, &n)) {
            body.spf = n;
        } else if (KeyIs(e, "timingPort") && IntegerOf(e->value, &n)) {
            body.timingPort = n;
        }
    }
}

// Copies everything wanted out of the parsed tree before the arena is freed, so the result holds
// no pointer into it. An empty or unreadable body gives the defaults, which HandleSetup treats as
// a session SETUP without a stream.
SetupBody ReadSetupBody(const std::string& bytes)
{
    SetupBody body;
    // Held from the parse to plist_arena_free, because that call takes no argument and frees the
    // nodes of whichever parse is using the arena.
    std::lock_guard<std::mutex> lock(PlistReaderLock());
    const plist_node* root = bplist_read_pldata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (root && root->type == PLIST_DICT) {
        for (const plist_dict_entry* e = root->value.dict; e; e = e->previous) {
            const plist_node* v = e->value;
            if (!v)
                continue;
            int64_t n = 0;
            if (KeyIs(e, "model") && v->type == PLIST_ASCII) {
                body.model = v->value.ascii;
            } else if (KeyIs(e, "name") && v->type == PLIST_ASCII) {
                body.name.clear();
                // The cast through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed
                // char would be sign-extended into a negative wide character.
                for (const char* c = v->value.ascii; *c; ++c)
                    body.name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
                body.hasName = true;
            } else if (KeyIs(e, "name") && v->type == PLIST_UTF16) {
                body.name = Utf16ToWide(v->value.utf16);
                body.hasName = true;
            } else if (KeyIs(e, "macAddress") && v->type == PLIST_ASCII) {
                body.macAddress = v->value.ascii;
                body.hasMacAddress = true;
            } else if (KeyIs(e, "et") && IntegerOf(v, &n)) {
                body.et = n;
            } else if (KeyIs(e, "timingPort") && IntegerOf(v, &n)) {
                body.timingPort = n;
            } else if (KeyIs(e, "eiv") && v->type == PLIST_DATA) {
                body.eiv.assign(reinterpret_cast<const char*>(v->value.data->bytes), v->value.data->length);
            } else if (KeyIs(e, "ekey") && v->type == PLIST_DATA) {
                body.ekey.assign(reinterpret_cast<const char*>(v->value.data->bytes), v->value.data->length);
            } else if (KeyIs(e, "streams") && v->type == PLIST_ARRAY && v->value.array->count > 0) {
                // Only the first stream is read, so a sender wanting both mirroring and audio
                // needs a SETUP for each.
                ReadStream(v->value.array->items[0], body);
            }
        }
    }
    plist_arena_free();
    return body;
}

// A UDP socket bound to the first free port from `base`, tried `tries` times;
// false when none could be bound.
bool BindUdpFrom(int base, int tries, int* socket, int* port)
{
    // The upper bound keeps the cast to uint16_t from wrapping 65536 to port 0. With base 0 and
    // one try the kernel picks the port, and *port then reports 0, not the number picked.
    for (int i = 0; i < tries && base + i <= 65535; ++i) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Failing to create a socket has nothing to do with the port number, so the search ends
        // instead of trying the next one.
        if (s < 0)
            return false;
        if (BindToPort(s, static_cast<uint16_t>(base + i)) == 0) {
            *socket = s;
            *port = base + i;
            return true;
        }
        ::close(s);
    }
    return false;
}

// Control socket at p and data socket at p + 1, p growing by 4 from `base`.
bool BindAudioPair(int base, int tries, int* control, int* data, int* port)
{
    // The first pair is 61875 and 61876, the next 61879 and 61880. The outputs are written only
    // when both halves are bound, and the caller then owns both sockets.
    for (int i = 0, p = base; i < tries && p + 1 <= 65535; ++i, p += 4) {
        int c = -1;
        int d = -1;
        int bound = 0;
        if (BindUdpFrom(p, 1, &c, &bound) && BindUdpFrom(p + 1, 1, &d, &bound)) {
            *control = c;
            *data = d;
            *port = p;
            return true;
        }
        // When only the control half was bound it must be closed here, or each failed step would
        // leak a descriptor.
        CloseStreamSocket(c);
        CloseStreamSocket(d);
    }
    return false;
}

// Returns the listening socket, which the caller owns, and its port; -1 when no port in the range
// could be listened on, with *port left alone.
int ListenFrom(int base, int tries, int* port)
{
    for (int i = 0; i < tries && base + i <= 65535; ++i) {
        const int s = ListenOnPort(static_cast<uint16_t>(base + i));
        if (s >= 0) {
            *port = base + i;
            return s;
        }
    }
    return -1;
}

// Falls back to 7000 while no server object exists. The answers give this number as the event
// port.
int MainPort()
{
    RzPelorusServer* server = RzPelorusServer::Existing();
    return server ? server->mainPort.load() : 7000;
}

// Answer to a SETUP without a stream: the event port and a "streams" array holding one placeholder
// dictionary, as in {"eventPort": 7000, "streams": [{"type": 0}]}.
std::string SessionBody(int eventPort)
{
    BplistWriter w;
    const auto root = w.Dict();
    const auto kEvent = w.Ascii("eventPort");
    const auto event = w.Integer(static_cast<uint64_t>(eventPort), 2);
    const auto kStreams = w.Ascii("streams");
    const auto streams = w.Array();
    const auto stream = w.Dict();
    w.InsertInteger(stream, "type", 0, 1);
    w.Append(streams, stream);
    w.Insert(root, kEvent, event);
    w.Insert(root, kStreams, streams);
    return w.Finish(root);
}

// {"streams": [<stream>]} and, with timing, the event and timing ports; `fill`
// writes the stream dictionary.
template <typename Fill>
std::string StreamAnswer(Fill fill, bool withTiming, int eventPort, int timingPort)
{
    // The stream is filled and linked before the ports are added, so "streams" precedes
    // "eventPort" and "timingPort" in the root. Without timing, both port arguments are ignored.
    BplistWriter w;
    const auto root = w.Dict();
    const auto kStreams = w.Ascii("streams");
    const auto streams = w.Array();
    const auto stream = w.Dict();
    fill(w, stream);
    w.Append(streams, stream);
    w.Insert(root, kStreams, streams);
    if (withTiming) {
        w.InsertInteger(root, "eventPort", static_cast<uint64_t>(eventPort), 2);
        w.InsertInteger(root, "timingPort", static_cast<uint64_t>(timingPort), 2);
    }
    return w.Finish(root);
}

// With timing and port 7100 the stream reads {"dataPort": 7100, "type": 110}, followed in the root
// by the event and timing ports.
std::string MirroringBody(int dataPort, bool withTiming, int eventPort, int timingPort)
{
    const auto port = static_cast<uint64_t>(dataPort);
    return StreamAnswer(
        [&](BplistWriter& w, BplistWriter::Ref stream) {
            // The two layouts list the stream's keys in opposite orders.
            if (withTiming)
                w.InsertInteger(stream, "dataPort", port, 2);
            w.InsertInteger(stream, "type", kStreamMirroring, 1);
            if (!withTiming)
                w.InsertInteger(stream, "dataPort", port, 2);
        },
        withTiming, eventPort, timingPort);
}

// Takes only the control port: the data port is derived as one above it, which holds because
// BindAudioPair binds p and p + 1. Control port 61875 is thus answered with data port 61876.
std::string AudioBody(int controlPort, bool withTiming, int eventPort, int timingPort)
{
    return StreamAnswer(
        [&](BplistWriter& w, BplistWriter::Ref stream) {
            w.InsertInteger(stream, "controlPort", static_cast<uint64_t>(controlPort), 2);
            w.InsertInteger(stream, "type", kStreamAudio, 1);
            w.InsertInteger(stream, "dataPort", static_cast<uint64_t>(controlPort + 1), 2);
        },
        withTiming, eventPort, timingPort);
}

} // namespace

// Derives the key of one stream in two steps: the key exchange turns the sender's encrypted key
// into k0, and StreamBaseKey combines k0 with the pairing's shared secret. Needs streams_ to be
// set. On false, `key` has not been written.
bool SubConnectionParam::StreamKey(uint8_t key[16])
{
    PelorusStreamState& st = *streams_;
    const PairingSession* pairing = pairingSession_;
    // Must come first, since the shared secret used below is taken from this pairing.
    if (!pairing || !pairing->Verified()) {
        MF_LOG() << "stream refused: the sender has not verified a pairing on this connection";
        return false;
    }
    // The encrypted key may have come with an earlier SETUP on this connection, as the stream
    // state outlives a single request.
    if (!st.hasEncryptedKey) {
        MF_LOG() << "stream refused: no stream key was sent";
        return false;
    }
    uint8_t k0[16];
    if (!KeyExchange().StreamKey(*this, st.encryptedKey, sizeof(st.encryptedKey), k0)) {
        MF_LOG() << "stream refused: the key exchange gave no stream key";
        return false;
    }
    StreamBaseKey(k0, pairing->sharedSecret, connection_->Version(), key);
    // Only the intermediate key is wiped here; wiping the finished one is left to the caller.
    OPENSSL_cleanse(k0, sizeof(k0));
    return true;
}

// Serves both the session SETUP and the stream SETUPs that follow it. What a body says is kept in
// streams_, so the session request can bring the encrypted key and IV and a later one only the
// stream. *result becomes -1 only when joining the connection fails; other refusals answer without
// touching it.
void SubConnectionParam::HandleSetup(const PelorusRequest& request, int* result)
{
    const char* protocol = request.protocol.c_str();
    const char* cseq = request.cseqEcho.c_str();
    if (!streams_)
        streams_ = std::make_unique<PelorusStreamState>(*this);
    PelorusStreamState& st = *streams_;
    // Reset for each SETUP, unlike the other fields, so a frame size given for an earlier stream
    // does not carry over to one that sends no "spf".
    st.samplesPerFrame = -1;

    const SetupBody body = ReadSetupBody(request.body);
    if (!body.model.empty())
        connection_->SetModel(body.model);
    if (body.hasName)
        connection_->SetClientName(body.name);
    if (body.hasMacAddress)
        connection_->SetDeviceId(body.macAddress);
    // Data shorter than the array is ignored and the earlier IV stays; longer data is cut to the
    // array's size. The encrypted key below follows the same rule.
    if (body.eiv.size() >= sizeof(st.iv)) {
        std::memcpy(st.iv, body.eiv.data(), sizeof(st.iv));
        st.hasIv = true;
    }
    if (body.ekey.size() >= sizeof(st.encryptedKey)) {
        std::memcpy(st.encryptedKey, body.ekey.data(), sizeof(st.encryptedKey));
        st.hasEncryptedKey = true;
    }
    if (body.hasStreamConnectionId)
        st.streamConnectionId = body.streamConnectionId;
    if (body.hasAudioFormat)
        st.audioFormat = static_cast<int>(body.audioFormat);
    // Counts as an announced session, so a later audio answer leaves out the event and timing
    // ports.
    if (body.usingScreen)
        st.sessionAnnounced = true;
    if (body.spf >= 0)
        st.samplesPerFrame = static_cast<int>(body.spf);

    RzPelorusServer* server = RzPelorusServer::Existing();
    const int passwordType = server ? server->PasswordType() : 0;
    // With a fixed password the sender joins only after its authorization has been accepted; with
    // other password types it joins before the check. The two conditions exclude each other, so
    // Join runs at most once per SETUP.
    if (passwordType != ENUM_INTERFACE_PASSWORD_FIXED && connection_->Join(this) < 0) {
        (void)SendAnswer(request, kServerError, protocol);
        *result = -1;
        return;
    }
    // A refusal leaves here before a socket is opened or a running stream is stopped.
    if (!connection_->CheckAuthorization(*this, request.authorization, request.methodToken, request))
        return;
    if (passwordType == ENUM_INTERFACE_PASSWORD_FIXED && connection_->Join(this) < 0) {
        (void)SendAnswer(request, kServerError, protocol);
        *result = -1;
        return;
    }
    if (server)
        server->ReportAuthorization(true, connection_->DeviceId(), this);

    // The range check comes before the value is stored, because HandleRecord narrows it to 16
    // bits: 65537 would otherwise become port 1.
    if (body.timingPort > 0 && body.timingPort <= 65535) {
        // Timing requests leave from a port of our choosing, never from one the
        // sender names. An open socket is kept: a running stream thread may be
        // watching it.
        st.senderTimingPort = static_cast<int>(body.timingPort);
        int ephemeral = 0;
        if (st.senderTiming < 0 && !BindUdpFrom(0, 1, &st.senderTiming, &ephemeral)) {
            MF_LOG() << "timing socket could not be made";
            (void)SendAnswer(request, kServerError, protocol);
            return;
        }
    }

    // The session is set up without a stream. Marking it announced makes a later audio SETUP
    // answer without the event and timing ports.
    if (body.streamType < 0) {
        const std::string answer = SessionBody(MainPort());
        (void)SendAnswerWithBody(request, answer, kSetupAnswer, protocol, cseq, static_cast<int>(answer.size()));
        st.sessionAnnounced = true;
        return;
    }
    if (body.streamType != kStreamMirroring && body.streamType != kStreamAudio) {
        (void)SendAnswer(request, kServerError, protocol);
        return;
    }
    const bool audio = body.streamType == kStreamAudio;
    // Tests the stored format, so one given in an earlier SETUP still counts when this body names
    // none.
    if (audio && st.audioFormat != kAudioFormatAlac && st.audioFormat != kAudioFormatAacEld) {
        MF_LOG() << "audio stream refused: unsupported audio format " << st.audioFormat;
        (void)SendAnswer(request, kServerError, protocol);
        return;
    }
    // Streams start only with a host to hand to and a key from a verified pairing.
    uint8_t key[16];
    // Both tests run before players are closed and old streams stopped, so a refused SETUP leaves
    // what is playing alone. Without a host the key is not derived.
    if (!connection_->ConnectionInterface() || !StreamKey(key)) {
        (void)SendAnswer(request, kServerError, protocol);
        return;
    }

    // A stream ends URL playback; players close before the stream-thread
    // lock is taken, since their modules' end takes that lock. Mirroring
    // without "et" only pauses the playlist sessions.
    connection_->ClosePlayer();
    // Audio streams, and mirroring with "et", delete the playlist sessions.
    if (!audio && body.et < 0)
        connection_->PauseSessions();
    else
        connection_->DeleteSessions();

    // One stream of each kind per sender: the running one, set up on any of
    // its sockets, is stopped and joined before this one's sockets open. The
    // lock is held throughout, so two SETUPs never interleave.
    std::unique_lock<std::mutex> lock(connection_->streamThreadLock);
    if (!audio) {
        PelorusStreamState::StopSendersMirroring(*connection_);
        // The old listener is closed before the search, so its port can be found again instead of
        // the numbers creeping upward with each SETUP.
        CloseStreamSocket(st.mirrorListener);
        st.mirrorListener = ListenFrom(kMirrorPortBase, kPortTries, &st.mirrorPort);
        // From here `ok` gathers the socket steps. A mirroring stream without "et" opens no timing
        // socket, as its answer does not name one.
        bool ok = st.mirrorListener >= 0;
        // The timing socket is shared with the audio thread: kept once open.
        if (ok && body.et >= 0 && st.announcedTiming < 0)
            ok = BindUdpFrom(kTimingPortBase, kPortTries, &st.announcedTiming, &st.announcedTimingPort);
        bool started = false;
        if (ok) {
            // Overwritten only after the previous mirroring was stopped, so a running thread does
            // not see its key change.
            std::memcpy(st.mirrorKey, key, sizeof(key));
            started = st.StartMirroring();
        } else {
            MF_LOG() << "no port for the mirroring stream";
        }
        // Released before the answer is sent, so a slow sender cannot hold up another SETUP that
        // waits for the lock.
        lock.unlock();
        // Wiped on success and failure alike; mirroring goes on with its copy in mirrorKey.
        OPENSSL_cleanse(key, sizeof(key));
        if (!started) {
            (void)SendAnswer(request, kServerError, protocol);
            return;
        }
        const std::string answer = MirroringBody(st.mirrorPort, body.et >= 0, MainPort(), st.announcedTimingPort);
        (void)SendAnswerWithBody(request, answer, kSetupAnswer, protocol, cseq, static_cast<int>(answer.size()));
        return;
    }

    PelorusStreamState::StopSendersAudio(*connection_);
    CloseStreamSocket(st.audioData);
    CloseStreamSocket(st.audioControl);
    bool ok = BindAudioPair(kAudioPortBase, kPortTries, &st.audioControl, &st.audioData, &st.audioControlPort);
    // Read once, so that opening the timing socket and naming it in the answer follow the same
    // decision.
    const bool announced = st.sessionAnnounced;
    // If mirroring already opened the timing socket, it is reused and the answer repeats its port.
    if (ok && !announced && st.announcedTiming < 0)
        ok = BindUdpFrom(kTimingPortBase, kPortTries, &st.announcedTiming, &st.announcedTimingPort);
    bool started = false;
    if (ok)
        started = st.StartAudio(key);
    else
        MF_LOG() << "no ports for the audio stream";
    lock.unlock();
    OPENSSL_cleanse(key, sizeof(key));
    if (!started) {
        (void)SendAnswer(request, kServerError, protocol);
        return;
    }
    const std::string answer = AudioBody(st.audioControlPort, !announced, MainPort(), st.announcedTimingPort);
    (void)SendAnswerWithBody(request, answer, kSetupAnswer, protocol, cseq, static_cast<int>(answer.size()));
}

// The answer goes out first, then the timing requests. Without a timing port from an earlier
// SETUP, only the answer is sent.
void SubConnectionParam::HandleRecord(const PelorusRequest& request)
{
    (void)SendAnswer(request, "%s 200 OK\r\nServer: AirTunes/230.33\r\nAudioLatency: 2\r\n%sContent-Length: 0\r\n\r\n",
                     request.protocol.c_str(), request.cseqEcho.c_str());
    if (!streams_ || streams_->senderTiming < 0 || streams_->senderTimingPort <= 0)
        return;
    // The bytes not listed are zero. The same packet goes out twice, so one lost datagram still
    // leaves the other, and send errors are ignored.
    uint8_t timing[32] = {0x80, 0xD2, 0x00, 0x07};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Assigned without htonl, so PeerAddress must give the IPv4 address in network byte order.
    to.sin_addr.s_addr = connection_->PeerAddress();
    to.sin_port = htons(static_cast<uint16_t>(streams_->senderTimingPort));
    for (int i = 0; i < 2; ++i)
        (void)::sendto(streams_->senderTiming, timing, sizeof(timing), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

// Reports the host's volume as an attenuation below the full level of 30: level 30 is sent as 0
// and level 10 as -20.000000.
void SubConnectionParam::HandleGetParameter(const PelorusRequest& request)
{
    // Without an answer from the host the sender hears full volume.
    float level = 30.0f;
    if (PelorusConnectionInterface* host = connection_->ConnectionInterface())
        host->CBGetVolumeLevel(&level);
    char text[64];
    const float attenuation = 30.0f - level;
    // Zero has its own text because the minus sign in the other format is fixed and would give
    // "-0.000000".
    if (attenuation == 0.0f)
        std::snprintf(text, sizeof(text), "volume: 0.000000\r\n");
    else
        std::snprintf(text, sizeof(text), "volume: -%f\r\n", static_cast<double>(attenuation));
    const std::string body = text;
    (void)SendAnswerWithBody(
        request, body,
        "%s 200 OK\r\nServer: AirTunes/230.33\r\n%sContent-Type: text/parameters\r\nContent-Length: %d\r\n\r\n",
        request.protocol.c_str(), request.cseqEcho.c_str(), static_cast<int>(body.size()));
}

// The content type decides first, and the body is searched for "volume" only when it is neither a
// picture nor track information. Content that matches nothing is still answered with 200.
void SubConnectionParam::HandleSetParameter(const PelorusRequest& request)
{
    PelorusConnectionInterface* host = connection_->ConnectionInterface();
    if (request.contentTypeLine.find("image/jpeg") != std::string::npos) {
        if (host)
            HandOverPicture(*host, connection_, request.body, ENUM_INTERFACE_DATA_AUDIO_JPEG);
    } else if (request.contentTypeLine.find("application/x-dmap-tagged") != std::string::npos) {
        // Track information may arrive before any SETUP, so the stream state is made here when
        // needed.
        if (!streams_)
            streams_ = std::make_unique<PelorusStreamState>(*this);
        TrackInformation track;
        ReadTrackInformation(reinterpret_cast<const uint8_t*>(request.body.data()), request.body.size(), track);
        streams_->SetTrack(track);
    } else if (request.body.find("volume") != std::string::npos) {
        if (const std::optional<float> level = VolumeLevelFromText(request.body)) {
            // The level is kept on the connection even when there is no host to tell.
            connection_->SetVolume(*level);
            if (host)
                host->CBSetVolumeLevel(*level);
        } else {
            MF_LOG() << "volume text without a level, volume unchanged";
        }
    }
    (void)SendAnswer(request, "%s 200 OK\r\nServer: AirTunes/230.33\r\n%sContent-Length: 0\r\n\r\n",
                     request.protocol.c_str(), request.cseqEcho.c_str());
}

void SubConnectionParam::HandleTeardown(const PelorusRequest& request)
{
    // The body names the streams; they end with their own connections.
    if (!request.body.empty()) {
        // The parse uses the shared arena although its result is dropped, so the lock and the free
        // are needed here as well.
        std::lock_guard<std::mutex> lock(PlistReaderLock());
        (void)bplist_read_pldata(reinterpret_cast<const uint8_t*>(request.body.data()), request.body.size());
        plist_arena_free();
    }
    (void)SendAnswer(request, "%s 200 OK\r\n%sServer: AirTunes/230.33\r\n\r\n", request.protocol.c_str(),
                     request.cseqEcho.c_str());
}

} // namespace orvanti::pelorus::sdk
