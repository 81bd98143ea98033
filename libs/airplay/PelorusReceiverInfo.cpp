/*
 * Describes the receiver to senders, as a binary property list for "/info" and as XML for the
 * other queries, and shows the photos and slideshows they send. A photo goes from the request body
 * to the host, and into a small cache of the socket if it has a key. A slideshow runs as a loop:
 * the request that starts it sets id and duration on the connection, SendAssetRequest asks for a
 * picture on the reverse sockets, and HandleSlideshowAsset shows the reply, waits and asks for the
 * next. Binary lists are read under PlistReaderLock, and what is needed is copied out before the
 * arena is freed.
 */
#include "libs/airplay/PelorusReceiverInfo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <thread>
#include <vector>

#include "libs/airplay/PelorusBplistWriter.h"
#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/PelorusStateFile.h"
#include "libs/airplay/PelorusbplistParser.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"
#include "libs/runtime/text.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr uint64_t kFeaturesFull = 130367356919ULL;   // 0x1E5A7FFFF7
constexpr uint64_t kFeaturesReduced = 129025175536ULL; // 0x1E0A7FEFF0
constexpr const char* kDisplayUuid = "e5f7a68d-7b0f-4305-984b-974f677a150b";
constexpr const char* kDefaultInfoPi = "b08f5a79-db29-4384-b456-a4784d9e6055";
constexpr int kMinSlideS = 1;
constexpr int kMaxSlideS = 60;

// Wall clock time in seconds, cut to milliseconds. It serves as a time stamp for pictures; the
// waiting between slides uses the steady clock instead.
double NowSeconds()
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count())
           / 1000.0;
}

// Pulls the slide duration from a binary settings dictionary; -1 when absent.
int64_t BinarySlideDuration(const std::string& body)
{
    int64_t duration = -1;
    // The lock covers reading, walking and freeing, because the nodes live in an arena that
    // plist_arena_free gives back. The duration is copied into a local number, so nothing points
    // into the arena afterwards.
    std::lock_guard<std::mutex> lock(PlistReaderLock());
    const plist_node* root = bplist_read_pldata(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    if (root && root->type == PLIST_DICT) {
        for (const plist_dict_entry* e = root->value.dict; e; e = e->previous) {
            // Compares eight characters without regard to case, so "Settings" and longer keys that
            // begin that way fit, while "slideDuration" below must match exactly. Entries of
            // another type are passed over.
            if (!e->key || e->key->type != PLIST_ASCII || ::strncasecmp(e->key->value.ascii, "settings", 8) != 0
                || !e->value || e->value->type != PLIST_DICT)
                continue;
            // The walk follows the `previous` links and does not stop at a hit, so with duplicate
            // keys the last one visited decides.
            for (const plist_dict_entry* s = e->value->value.dict; s; s = s->previous) {
                if (s->key && s->key->type == PLIST_ASCII && std::strcmp(s->key->value.ascii, "slideDuration") == 0
                    && s->value && s->value->type == PLIST_INTEGER)
                    duration = static_cast<int64_t>(s->value->value.integer);
            }
        }
    }
    plist_arena_free();
    return duration;
}

} // namespace

// Looks for the stored key inside the asked one, not the reverse. Add keeps at most 255
// characters, so a 300 character key is still recognised by its stored beginning. An empty stored
// key would be found in any text, which is why HandlePhotos does not add pictures without a key.
bool PelorusPhotoCache::Holds(const std::string& assetKey) const
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return assetKey.find(e.key) != std::string::npos; });
}

// Drops the oldest pictures until both limits leave room. With maxBytes 100 and pictures of 60 and
// 30 stored, a new one of 50 would make 140, so the 60 goes and 80 remain. A picture larger than
// maxBytes is ignored at the start, as emptying the cache could not make room for it. Duplicates
// are not looked for here; the caller asks Holds first.
void PelorusPhotoCache::Add(const std::string& assetKey, const std::string& picture)
{
    if (picture.size() > maxBytes)
        return;
    while (!entries.empty() && (entries.size() >= maxEntries || bytes + picture.size() > maxBytes)) {
        // `bytes` has to stay the sum of the stored sizes, so it is reduced before the entry it is
        // read from disappears.
        bytes -= entries.front().picture.size();
        entries.pop_front();
    }
    entries.push_back({assetKey.substr(0, 255), picture});
    bytes += picture.size();
}

// Borrows a buffer from the host, fills it and hands it back as a received video frame. The copy
// writes the whole picture, so the host must provide at least description.size bytes.
void HandOverPicture(PelorusConnectionInterface& host, PelorusFrameCompletionInterface* owner,
                     const std::string& picture, int dataType)
{
    CBVideoDataStruct_ description;
    description.dataType = dataType;
    description.size = static_cast<int32_t>(picture.size());
    description.timestamp = NowSeconds();
    std::vector<PelorusFrameBuffer*> buffers;
    // Proceeds only if the host reports success and also gave a first buffer with memory behind
    // it.
    if (host.CBAllocateVideo(description, 1, buffers) == 1 && !buffers.empty() && buffers[0]->data) {
        PelorusFrameBuffer* b = buffers[0];
        b->size = description.size;
        b->timestamp = description.timestamp;
        b->dataType = dataType;
        b->isMirror = true;
        b->owner = owner;
        b->movieDuration = 0.0;
        std::memcpy(b->data, picture.data(), picture.size());
        (void)host.CBReceiveVideo(b, false);
    }
    // Runs after a failed allocation too, so whatever the host put into the list is returned to
    // it.
    host.CBFreeVideo(buffers);
}

// Starts from 1920x1080. Quality 1 with model "iPad3,4" narrows the width and gives 1080x1080;
// quality 2 gives 1280x720 for any model. Other combinations keep the default.
void InfoDisplaySize(int mirroringQuality, const std::string& model, int* width, int* height)
{
    *width = 1920;
    *height = 1080;
    if (mirroringQuality == 1 && model == "iPad3,4")
        *width = 1080;
    else if (mirroringQuality == 2) {
        *width = 1280;
        *height = 720;
    }
}

// Builds values first and links them by handle, so one object can stand in several places.
// Finish(root) comes last, when the whole tree is connected.
std::string InfoPropertyList(const std::string& hardwareAddress, uint8_t featureSet, int width, int height,
                             const uint8_t publicKey[32], const std::string& pi)
{
    BplistWriter w;
    const auto root = w.Dict();
    const auto kType = w.Ascii("type");
    // One shared false object serves for the latencies, the physical sizes, the rotation and the
    // overscan entry.
    const auto no = w.Bool(false);
    const auto t100 = w.Integer(100, 1);
    const auto t101 = w.Integer(101, 1);

    const auto formats = w.Array();
    const auto kInput = w.Ascii("audioInputFormats");
    const auto kOutput = w.Ascii("audioOutputFormats");
    const auto allFormats = w.Integer(67108860, 4);
    // Two entries, for types 100 and 101, that differ in nothing but the type. The latency entries
    // below are made the same way.
    for (auto type : {t100, t101}) {
        const auto d = w.Dict();
        w.Insert(d, kInput, allFormats);
        w.Insert(d, kOutput, allFormats);
        w.Insert(d, kType, type);
        w.Append(formats, d);
    }
    const auto latencies = w.Array();
    const auto kAudioType = w.Ascii("audioType");
    const auto deflt = w.Ascii("default");
    const auto kInputLatency = w.Ascii("inputLatencyMicros");
    const auto kOutputLatency = w.Ascii("outputLatencyMicros");
    for (auto type : {t100, t101}) {
        const auto d = w.Dict();
        w.Insert(d, kAudioType, deflt);
        w.Insert(d, kInputLatency, no);
        w.Insert(d, kOutputLatency, no);
        w.Insert(d, kType, type);
        w.Append(latencies, d);
    }
    const auto address = w.Ascii(hardwareAddress);

    const auto displays = w.Array();
    const auto display = w.Dict();
    // The same two handles are used for the plain and the pixel size, so the two cannot disagree.
    const auto w16 = w.Integer(static_cast<uint64_t>(width), 2);
    const auto h16 = w.Integer(static_cast<uint64_t>(height), 2);
    w.Insert(display, w.Ascii("features"), w.Integer(14, 1));
    w.Insert(display, w.Ascii("height"), h16);
    w.Insert(display, w.Ascii("heightPhysical"), no);
    w.Insert(display, w.Ascii("heightPixels"), h16);
    w.Insert(display, w.Ascii("overscanned"), no);
    w.Insert(display, w.Ascii("refreshRate"), w.Integer(60, 1));
    w.Insert(display, w.Ascii("rotation"), no);
    w.Insert(display, w.Ascii("uuid"), w.Ascii(kDisplayUuid));
    w.Insert(display, w.Ascii("width"), w16);
    w.Insert(display, w.Ascii("widthPhysical"), no);
    w.Insert(display, w.Ascii("widthPixels"), w16);
    w.Append(displays, display);

    w.Insert(root, w.Ascii("audioFormats"), formats);
    w.Insert(root, w.Ascii("audioLatencies"), latencies);
    w.Insert(root, w.Ascii("deviceID"), address);
    w.Insert(root, w.Ascii("displays"), displays);
    // Any non-zero feature set selects the full mask, and 0 the reduced one.
    w.Insert(root, w.Ascii("features"), w.Integer(featureSet ? kFeaturesFull : kFeaturesReduced, 8));
    const auto one = w.Integer(1, 1);
    w.Insert(root, w.Ascii("keepAliveLowPower"), one);
    w.Insert(root, w.Ascii("keepAliveSendStatsAsBody"), one);
    w.Insert(root, w.Ascii("macAddress"), address);
    w.Insert(root, w.Ascii("model"), w.Ascii("AppleTV3,2"));
    w.Insert(root, w.Ascii("name"), w.Ascii("Apple TV"));
    w.Insert(root, w.Ascii("pi"), w.Ascii(pi));
    w.Insert(root, w.Ascii("pk"), w.Data(publicKey, 32));
    w.Insert(root, w.Ascii("sourceVersion"), w.Ascii("220.68"));
    w.Insert(root, w.Ascii("statusFlags"), w.Integer(68, 1));
    w.Insert(root, w.Ascii("vv"), w.Integer(2, 1));
    return w.Finish(root);
}

// Fixed text apart from the address, which is inserted as it is and so has to be free of markup
// characters. HandleReceiverInfo passes an empty string when there is no server.
std::string ServerInfoPropertyList(const std::string& hardwareAddress)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>deviceid</key>\n"
           "\t<string>"
           + hardwareAddress
           + "</string>\n"
             "\t<key>features</key>\n"
             "\t<integer>402663935</integer>\n"
             "\t<key>model</key>\n"
             "\t<string>AppleTV2,1</string>\n"
             "\t<key>protovers</key>\n"
             "\t<string>1.0</string>\n"
             "\t<key>srcvers</key>\n"
             "\t<string>120.2</string>\n"
             "</dict>\n"
             "</plist>\n";
}

std::string SlideshowFeaturesPropertyList()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>themes</key>\n"
           "\t<array>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>key</key>\n"
           "\t\t\t<string>Classic</string>\n"
           "\t\t\t<key>name</key>\n"
           "\t\t\t<string>Classic</string>\n"
           "\t\t</dict>\n"
           "\t</array>\n"
           "</dict>\n"
           "</plist>\n";
}

// Puts each pair in the form of a DNS TXT record, a length byte followed by "key=value", and
// encodes the whole as Base64. The pairs come out sorted by key, as the map holds them. An empty
// string stands for failure.
std::string TxtRecordBase64(const std::map<std::string, std::string>& txt)
{
    std::string record;
    for (const auto& [key, value] : txt) {
        // The added 1 is the "=" sign: key "pi" with value "ab" gives 2 + 2 + 1 = 5, stored as
        // byte 5 and "pi=ab". The length has to fit into one byte, so a single pair above 255
        // makes the whole record empty.
        const size_t n = key.size() + value.size() + 1;
        if (n > 255)
            return std::string();
        record += static_cast<char>(n);
        record += key + "=" + value;
    }
    char out[513];
    const int written = Base64Encode(reinterpret_cast<const uint8_t*>(record.data()), static_cast<int>(record.size()),
                                     out);
    if (written < 0)
        return std::string();
    return std::string(out, static_cast<size_t>(written));
}

namespace {

// Goes over the input once and writes to a separate string, so the "&" of an inserted entity is
// not escaped again. Quotes stay as they are, which suits text between tags but not attribute
// values.
std::string XmlText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// Names, ids and the address are escaped. The two TXT records are not, because Base64 uses none of
// the characters that XmlText replaces. The device id appears twice, also as the MAC address.
std::string TxtInfoPropertyList(const TxtInfo& info)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>deviceID</key>\n\t<string>" + XmlText(info.deviceId) + "</string>\n"
           "\t<key>features</key>\n\t<integer>105408605716471</integer>\n"
           "\t<key>keepAliveSendStatsAsBody</key>\n\t<true/>\n"
           "\t<key>macAddress</key>\n\t<string>" + XmlText(info.deviceId) + "</string>\n"
           "\t<key>model</key>\n\t<string>AppleTV5,3</string>\n"
           "\t<key>name</key>\n\t<string>" + XmlText(info.name) + "</string>\n"
           "\t<key>pi</key>\n\t<string>" + XmlText(info.pi) + "</string>\n"
           "\t<key>pk</key>\n\t<string>" + XmlText(info.pk) + "</string>\n"
           "\t<key>senderAddress</key>\n\t<string>" + XmlText(info.senderAddress) + "</string>\n"
           "\t<key>sourceVersion</key>\n\t<string>352.18.1</string>\n"
           "\t<key>statusFlags</key>\n\t<integer>580</integer>\n"
           "\t<key>txtAirPlay</key>\n\t<data>" + info.txtAirPlay + "</data>\n"
           "\t<key>txtRAOP</key>\n\t<data>" + info.txtRaop + "</data>\n"
           "\t<key>vv</key>\n\t<integer>2</integer>\n"
           "</dict>\n"
           "</plist>\n";
}

// Limits the 64-bit value before narrowing it, so a huge number becomes 60 instead of wrapping
// around in an int. For example 0 gives 1, 5 stays 5 and 600 gives 60.
int ClampSlideDuration(int64_t seconds)
{
    return static_cast<int>(std::clamp<int64_t>(seconds, kMinSlideS, kMaxSlideS));
}

// ---------------------------------------------------------------- handlers

void SubConnectionParam::HandleInfo(const PelorusRequest& request)
{
    // The answer can be given without a server as well: the quality then counts as 1 and the
    // address is written as six zero bytes.
    RzPelorusServer* server = RzPelorusServer::Existing();
    const int quality = server ? server->GetMirroringQuality() : 1;
    int width = 0;
    int height = 0;
    InfoDisplaySize(quality, connection_->Model(), &width, &height);
    uint8_t publicKey[32] = {};
    {
        PairingContext context;
        std::unique_ptr<PairingSession> session(PairingContext::NewSession());
        if (context.GetIdentityKeys(session.get(), publicKey, nullptr) != 0)
            MF_LOG() << "identity key unavailable for /info";
    }
    // Six bytes of two hex digits, five colons and the terminator make exactly 18 characters.
    char address[18];
    const uint8_t* id = server ? server->DeviceIdBytes() : nullptr;
    static const uint8_t none[6] = {};
    if (!id)
        id = none;
    std::snprintf(address, sizeof(address), "%02x:%02x:%02x:%02x:%02x:%02x", id[0], id[1], id[2], id[3], id[4], id[5]);
    const std::string list = InfoPropertyList(address, connection_->featureSet, width, height, publicKey,
                                              PelorusStateValue("infoPi", kDefaultInfoPi));
    (void)SendAnswerWithBody(request, list,
                             "%s 200 OK\r\nServer: AirTunes/230.33\r\nSession: 1\r\nAudio-Jack-Status: "
                             "connected\r\n%sContent-Length: %d\r\n\r\n",
                             request.protocol.c_str(), request.cseqEcho.c_str(), static_cast<int>(list.size()));
}

// Returns -1 without sending an answer when there is no server, when one of three needed TXT keys
// is missing, or when the local address cannot be found. Otherwise it answers and returns 0.
int SubConnectionParam::HandleTxtInfo(const PelorusRequest& request)
{
    RzPelorusServer* server = RzPelorusServer::Existing();
    if (!server)
        return -1;
    const PelorusTxtSet airplay = server->AirplayTxtSet();
    const PelorusTxtSet raop = server->RaopTxtSet();
    const char* missing[][2] = {{"deviceid", "device Id not found\n"}, {"pi", "device pi not found\n"},
                                {"pk", "device pk not found\n"}};
    // Checked before anything is built, because map::at below throws for a key that is absent.
    for (const auto& m : missing) {
        if (airplay.find(m[0]) == airplay.end()) {
            std::printf("%s", m[1]);
            return -1;
        }
    }
    char address[22] = {};
    char hostName[256] = {};
    if (GetLocalIPv4Address(address, hostName) < 0) {
        std::printf("local_host_address not found\n");
        return -1;
    }
    TxtInfo info;
    info.deviceId = airplay.at("deviceid");
    info.name = server->ReceiverName();
    info.pi = airplay.at("pi");
    info.pk = airplay.at("pk");
    // The port actually listened on, which may have been raised from 7000.
    info.senderAddress = std::string(address) + ":" + std::to_string(server->mainPort.load());
    info.txtAirPlay = TxtRecordBase64(airplay);
    info.txtRaop = TxtRecordBase64(raop);
    const std::string list = TxtInfoPropertyList(info);
    // The fixed text takes 37 characters and the length at most ten more, so the line fits into
    // 64. It begins with RTSP/1.0 whatever protocol the request named.
    char head[64];
    std::snprintf(head, sizeof(head), "RTSP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n", static_cast<int>(list.size()));
    std::printf("BT Response: %s%s\n", head, list.c_str());
    (void)SendAnswerWithBody(request, list, "%s", head);
    return 0;
}

void SubConnectionParam::HandleReceiverInfo(const PelorusRequest& request)
{
    RzPelorusServer* server = RzPelorusServer::Existing();
    // Any target other than "/server-info" gets the slideshow features, so the caller decides
    // which targets come here.
    if (request.target.rfind("/server-info", 0) == 0) {
        const std::string list = ServerInfoPropertyList(server ? server->DeviceIdText() : std::string());
        (void)SendAnswerWithBody(
            request, list, "%s 200 OK\r\nContent-Type: application/x-apple-plist+xml\r\nContent-Length: %d\r\n\r\n",
            request.protocol.c_str(), static_cast<int>(list.size()));
        return;
    }
    const std::string list = SlideshowFeaturesPropertyList();
    (void)SendAnswer(request, "%s 200 OK\r\nContent-Type: text/x-apple-plist+xml\r\nContent-Length: %d\r\n\r\n%s",
                     request.protocol.c_str(), static_cast<int>(list.size()), list.c_str());
}

// Serves "/photo" and, for any other target, the start of a slideshow. Just a photo may join the
// sender to a connection, and that has to happen before the authorization check both share.
// Returns -1 if the join fails and 0 in the other cases.
int SubConnectionParam::HandlePhotos(const PelorusRequest& request)
{
    const bool photo = request.target.rfind("/photo", 0) == 0;
    if (photo) {
        if (connection_->JoinKnownByAddress(this) < 0) {
            (void)SendAnswer(request, "%s 500 Internal Server Error\r\n\r\n", request.protocol.c_str());
            return -1;
        }
    }
    if (!connection_->CheckAuthorization(*this, request.authorization, request.methodToken, request))
        return 0;
    if (!photo) {
        // PUT /slideshows/<id>: no answer; the slideshow runs on the reverse channel.
        int64_t duration = -1;
        if (request.contentTypeLine.find("text/x-apple-plist") != std::string::npos
            && request.body.find("<key>slideDuration</key>") != std::string::npos) {
            // Reads the number after the first "<integer>" tag, whose length is the 9 that is
            // skipped. atoll stops at the next "<", so "5</integer>" gives 5.
            const size_t at = request.body.find("<integer>");
            if (at != std::string::npos)
                duration = std::atoll(request.body.c_str() + at + 9);
        } else {
            duration = BinarySlideDuration(request.body);
        }
        // A negative value means that no duration was found, and the connection keeps the one it
        // had. Zero is accepted and raised to one second by the clamp.
        if (duration >= 0)
            connection_->slideDurationS = ClampSlideDuration(duration);
        // Set back before the first request goes out, so each slideshow begins with asset 0.
        connection_->assetNumber = 0;
        int id = 0;
        if (std::sscanf(request.target.c_str(), "/slideshows/%d", &id) == 1)
            connection_->slideshowId = id;
        if (!connection_->SessionId().empty())
            SendAssetRequest(request);
        return 0;
    }
    PelorusConnectionInterface* host = connection_->ConnectionInterface();
    // Created with the first authorized photo and kept by the socket object, so a later
    // "displayCached" finds pictures sent over the same socket.
    if (!photos_)
        photos_ = std::make_unique<PelorusPhotoCache>();
    const std::string& action = request.assetAction;
    const std::string& key = request.assetKey;
    if (action.find("displayCached") != std::string::npos && !key.empty() && host) {
        // Uses the same comparison as Holds, the stored key inside the asked one, and shows each
        // picture that fits.
        for (const auto& e : photos_->entries) {
            if (key.find(e.key) != std::string::npos)
                HandOverPicture(*host, connection_, e.picture, ENUM_INTERFACE_DATA_JPEG);
        }
    }
    // Without an action the picture is stored and shown; with "cacheOnly" it is just stored.
    // Showing uses the request body, not the cache, so a picture without a key or too large to
    // store is still displayed.
    if (!request.body.empty() && (action.empty() || action == "cacheOnly")) {
        if (!key.empty() && !photos_->Holds(key))
            photos_->Add(key, request.body);
        if (action.empty() && host)
            HandOverPicture(*host, connection_, request.body, ENUM_INTERFACE_DATA_JPEG);
    }
    (void)SendAnswer(request, "%s 200 OK\r\n%sServer: AirTunes/230.33\r\n\r\n", request.protocol.c_str(),
                     request.cseqEcho.c_str());
    return 0;
}

// Asks the sender for the next picture on the reverse sockets of its session. The reply comes to
// HandleSlideshowAsset, which calls this again, so one call keeps the slideshow going.
void SubConnectionParam::SendAssetRequest(const PelorusRequest& request)
{
    const std::string session = connection_->SessionId();
    const int id = connection_->slideshowId;
    // Takes the present number and moves it on for the next call: 0, then 1, then 2. It advances
    // even if the method then returns without asking.
    const int asset = connection_->assetNumber++;
    RzPelorusServer* server = RzPelorusServer::Existing();
    // The reverse sockets are pinned under the connections lock and written
    // after it: a slow sender must not hold up everybody's connections.
    std::vector<SubConnectionParam*> targets;
    {
        // LockConnectionsFrom fills this lock, and the end of the block releases it. When it
        // fails, the sockets may not be read and no request is sent.
        std::unique_lock<std::mutex> lock;
        if (!server || !server->LockConnectionsFrom(this, lock))
            return;
        for (size_t i = 0; i < connection_->sockets.Size(); ++i) {
            auto* s = static_cast<SubConnectionParam*>(connection_->sockets.At(i));
            // Pin is the last test here too, so a socket that is skipped holds no pin. The Unpin
            // after the write matches it.
            if (!s || !s->reverseChannel || s->SessionId() != session || !s->Pin())
                continue;
            targets.push_back(s);
        }
    }
    const std::string ask = FormatText("GET /slideshows/%d/assets/%d HTTP/1.1\r\nAccept: application/x-apple-binary-plist\r\n"
                                       "X-Apple-Session-ID: %s\r\nContent-Length: 0\r\n\r\n",
                                       id, asset, session.c_str());
    for (SubConnectionParam* s : targets) {
        (void)s->SendOnReverse(request.encrypted, ask, "orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest");
        s->Unpin();
    }
}

// Shows the pictures of one reply, waits for the slide duration and asks for the next. A reply
// with another status or content type returns at once without a new request, which ends the
// slideshow.
void SubConnectionParam::HandleSlideshowAsset(const PelorusRequest& request)
{
    if (request.status != "200" || request.contentTypeLine.find("application/x-apple-binary-plist") == std::string::npos)
        return;
    std::vector<std::string> pictures;
    {
        std::lock_guard<std::mutex> lock(PlistReaderLock());
        const plist_node* root =
            bplist_read_pldata(reinterpret_cast<const uint8_t*>(request.body.data()), request.body.size());
        if (root && root->type == PLIST_DICT) {
            // The pictures are copied into strings because their bytes belong to the arena, which
            // is freed before the lock is released.
            for (const plist_dict_entry* e = root->value.dict; e; e = e->previous) {
                if (e->key && e->key->type == PLIST_ASCII && std::strcmp(e->key->value.ascii, "data") == 0 && e->value
                    && e->value->type == PLIST_DATA)
                    pictures.emplace_back(reinterpret_cast<const char*>(e->value->value.data->bytes),
                                          e->value->value.data->length);
            }
        }
        plist_arena_free();
    }
    // Handed over outside the reader lock: the host may take its time.
    if (PelorusConnectionInterface* host = connection_->ConnectionInterface()) {
        for (const std::string& p : pictures)
            HandOverPicture(*host, connection_, p, ENUM_INTERFACE_DATA_JPEG);
    }
    // The duration is read once per slide, so a new setting takes effect with the next one. The
    // steady clock keeps the wait right when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(connection_->slideDurationS.load());
    // Sleeping in steps of 20 ms lets a stop or a closing connection end the wait soon, even with
    // the longest duration of 60 seconds.
    while (!stop && !connection_->closing && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop ends for either reason, time or shutdown, so the flags are looked at again before
    // another picture is requested.
    if (stop || connection_->closing)
        return;
    if (!connection_->SessionId().empty())
        SendAssetRequest(request);
}

} // namespace orvanti::pelorus::sdk
