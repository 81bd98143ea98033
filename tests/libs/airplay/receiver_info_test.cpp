// Receiver information, photos and slideshows on the real server: property
// lists read by the Python peer with plistlib, photos and slideshow assets
// through raw sockets, pictures compared byte for byte at the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/airplay/PelorusBplistWriter.h"
#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/PelorusReceiverInfo.h"
#include "stream_test_support.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;

namespace {

// Checks what a running server reports about itself and how pictures from a sender reach the host.
// Info runs the Python peer against the current port and returns its output as key and value
// pairs, while PutPhoto sends one request on an open socket and returns the head of the answer.
// The picture tests join a sender through Identified first, then read what the host received from
// the connection that Dev returns. The plain TEST cases call the layout and cache functions
// directly and need no server.
class AirplayReceiverInfoTest : public StreamServerTest {
protected:
    // The port is read at the time of the call, so a test that restarts the server must update it
    // first.
    std::map<std::string, std::string> Info()
    {
        return KeyValues(RunCommand(StreamPeer("info --port " + std::to_string(port))));
    }
    // Content-Length is appended directly after the given headers, so each of them must bring its
    // own line end; an empty string is fine. Only the head of the answer is read.
    std::string PutPhoto(int s, const std::string& headers, const std::string& body)
    {
        EXPECT_TRUE(SendText(s, "PUT /photo HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size())
                                    + "\r\n\r\n" + body));
        return ReadHead(s);
    }
};

TEST_F(AirplayReceiverInfoTest, InfoAndServerInfoParseWithTheirValues)
{
    const std::string address = RzPelorusServer::GetInstance()->DeviceIdText();
    uint8_t pk[32];
    {
        // This context is created apart from the server, yet it must yield the same public key
        // that the server reports as "pk" below.
        PairingContext context;
        std::unique_ptr<PairingSession> session(PairingContext::NewSession());
        ASSERT_EQ(context.GetIdentityKeys(session.get(), pk, nullptr), 0);
    }
    auto r = Info();
    EXPECT_EQ(r["info_status"], "200");
    const std::string info = r["info_plist"];
    // Each fragment is searched for on its own, so the order of the top-level keys and any keys
    // not listed here do not matter. Within a fragment the order does count.
    for (const std::string& part : std::vector<std::string>{"\"audioFormats\": [{\"audioInputFormats\": 67108860, \"audioOutputFormats\": 67108860, \"type\": 100}, "
          "{\"audioInputFormats\": 67108860, \"audioOutputFormats\": 67108860, \"type\": 101}]",
          "\"audioLatencies\": [{\"audioType\": \"default\", \"inputLatencyMicros\": false, \"outputLatencyMicros\": "
          "false, \"type\": 100}",
          "\"deviceID\": \"" + address + "\"", "\"macAddress\": \"" + address + "\"",
          "\"displays\": [{\"features\": 14, \"height\": 1080, \"heightPhysical\": false, \"heightPixels\": 1080, "
          "\"overscanned\": false, \"refreshRate\": 60, \"rotation\": false, \"uuid\": "
          "\"e5f7a68d-7b0f-4305-984b-974f677a150b\", \"width\": 1920, \"widthPhysical\": false, \"widthPixels\": 1920}]",
          std::string("\"features\": 130367356919"), std::string("\"keepAliveLowPower\": 1"),
          std::string("\"keepAliveSendStatsAsBody\": 1"), std::string("\"model\": \"AppleTV3,2\""),
          std::string("\"name\": \"Apple TV\""), std::string("\"pi\": \"b08f5a79-db29-4384-b456-a4784d9e6055\""),
          "\"pk\": \"" + Hex(pk, 32) + "\"", std::string("\"sourceVersion\": \"220.68\""),
          std::string("\"statusFlags\": 68"), std::string("\"vv\": 2")})
        EXPECT_NE(info.find(part), std::string::npos) << part << "\n" << info;

    // The TXT sets as advertised, and the port actually listened on.
    EXPECT_EQ(r["txt_head"].rfind("RTSP/1.0 200 OK|Content-Length: ", 0), 0u) << r["txt_head"];
    EXPECT_EQ(r["txt_head"].find("CSeq"), std::string::npos) << r["txt_head"];
    // The device address, pi and pk are compared with the server's own set, and at() throws if one
    // of them is absent. The other values are fixed here and differ from the plain answer above,
    // for example model "AppleTV5,3" against "AppleTV3,2".
    const PelorusTxtSet airplay = RzPelorusServer::GetInstance()->AirplayTxtSet();
    const std::string txt = r["txt_plist"];
    for (const std::string& part : std::vector<std::string>{
             "\"deviceID\": \"" + airplay.at("deviceid") + "\"", "\"features\": 105408605716471",
             "\"keepAliveSendStatsAsBody\": true", "\"model\": \"AppleTV5,3\"", "\"name\": \"Room\"",
             "\"pi\": \"" + airplay.at("pi") + "\"", "\"pk\": \"" + airplay.at("pk") + "\"",
             ":" + std::to_string(port) + "\"", "\"sourceVersion\": \"352.18.1\"", "\"statusFlags\": 580",
             "\"vv\": 2"})
        EXPECT_NE(txt.find(part), std::string::npos) << part << "\n" << txt;
    EXPECT_NE(r["txtAirPlay"].find("\"deviceid\": \"" + airplay.at("deviceid") + "\""), std::string::npos)
        << r["txtAirPlay"];
    EXPECT_FALSE(r["txtRAOP"].empty());

    EXPECT_EQ(r["server_info_head"], "HTTP/1.1 200 OK|Content-Type: application/x-apple-plist+xml");
    // The whole list is compared here, so an added or missing key fails the test.
    EXPECT_EQ(r["server_info_plist"], "{\"deviceid\": \"" + address
                                          + "\", \"features\": 402663935, \"model\": \"AppleTV2,1\", \"protovers\": "
                                            "\"1.0\", \"srcvers\": \"120.2\"}");
    EXPECT_EQ(r["slideshow_features_head"], "HTTP/1.1 200 OK|Content-Type: text/x-apple-plist+xml");
    EXPECT_EQ(r["slideshow_features_plist"], "{\"themes\": [{\"key\": \"Classic\", \"name\": \"Classic\"}]}");

    // Low quality and the reduced feature set.
    ASSERT_EQ(api.SetMirroringQuality(ENUM_INTERFACE_MIRROR_QUALITY_LOW), 0);
    // The quality is read before CloseServer and written back before Init, so the restarted server
    // uses it whatever closing does to the stored value.
    const int quality = RzPelorusServer::GetInstance()->GetMirroringQuality();
    api.CloseServer();
    RzPelorusServer::GetInstance()->mainPort = FreePort();
    RzPelorusServer::GetInstance()->secondPort = FreePort();
    RzPelorusServer::GetInstance()->mirroringQuality = quality;
    ASSERT_EQ(api.Init(&host, "Room", 0, 0), 0);
    // The restart moved the server to a newly chosen port; without this line Info would still ask
    // at the old one.
    port = RzPelorusServer::GetInstance()->mainPort;
    const std::string reduced = Info()["info_plist"];
    EXPECT_NE(reduced.find("\"features\": 129025175536"), std::string::npos) << reduced;
    // The expected height follows the number the server reported: 2 means 720 lines, and other
    // values mean 1080, as in the size table of the next test.
    EXPECT_NE(reduced.find("\"height\": " + std::to_string(quality == 2 ? 720 : 1080)), std::string::npos);
}

TEST(AirplayInfoLayout, DisplaySizesAndTxtRecords)
{
    // Quality 1 depends on the model: "iPad3,4" gets a 1080 by 1080 square, "iPhone10,6" the full
    // 1920 by 1080. A quality outside the known ones, such as 7, falls back to 1920 by 1080.
    const struct {
        int quality;
        const char* model;
        int width, height;
    } sizes[] = {{0, "iPad3,4", 1920, 1080}, {1, "iPad3,4", 1080, 1080}, {1, "iPhone10,6", 1920, 1080},
                 {2, "iPad3,4", 1280, 720}, {7, "", 1920, 1080}};
    for (const auto& c : sizes) {
        // Both start at zero, which no row expects, so a size the function left unwritten would be
        // noticed.
        int w = 0;
        int h = 0;
        InfoDisplaySize(c.quality, c.model, &w, &h);
        EXPECT_EQ(w, c.width) << c.quality << c.model;
        EXPECT_EQ(h, c.height) << c.quality << c.model;
    }
    // One layout whatever the address, size and key.
    const uint8_t pk[32] = {};
    // Both addresses have 17 characters and both names have one, so equal sizes mean that the
    // differing numbers do not change the length of the list.
    EXPECT_EQ(InfoPropertyList("aa:bb:cc:dd:ee:ff", 1, 1920, 1080, pk, "x").size(),
              InfoPropertyList("00:00:00:00:00:00", 0, 1280, 720, pk, "y").size());
    // 03 'a' '=' '1' 05 'b' 'c' '=' '2' '2' in Base64.
    EXPECT_EQ(TxtRecordBase64({{"a", "1"}, {"bc", "22"}}), "A2E9MQViYz0yMg==");
    // Durations are held between 1 and 60: 0 is raised to 1, 5 stays and 100000 is cut to 60.
    EXPECT_EQ(ClampSlideDuration(0), 1);
    EXPECT_EQ(ClampSlideDuration(5), 5);
    EXPECT_EQ(ClampSlideDuration(100000), 60);
}

TEST_F(AirplayReceiverInfoTest, PhotosAreShownCachedAndShownFromTheCache)
{
    const int s = Identified();
    StreamConnection* dev = Dev();
    ASSERT_NE(dev, nullptr);
    const std::string ok = "HTTP/1.1 200 OK\r\nServer: AirTunes/230.33\r\n\r\n";
    // At 70000 bytes the picture is larger than 64 KiB. The pattern below runs through all 256
    // byte values, zeros and line ends included, so a body treated as text or cut short would not
    // compare equal.
    std::string jpeg(70000, '\0');
    for (size_t i = 0; i < jpeg.size(); ++i)
        jpeg[i] = static_cast<char>(i * 31);
    // With cacheOnly the picture is stored under K1 and acknowledged, but the host must not
    // receive it yet.
    EXPECT_EQ(PutPhoto(s, "X-Apple-AssetAction: cacheOnly\r\nX-Apple-AssetKey: K1\r\n", jpeg), ok);
    EXPECT_TRUE(dev->video.empty());
    // The body is empty, so the picture can come only from the cache. The requested key "xK1y" is
    // not equal to the stored "K1" but contains it, and that is enough for a match.
    EXPECT_EQ(PutPhoto(s, "X-Apple-AssetAction: displayCached\r\nX-Apple-AssetKey: xK1y\r\n", ""), ok);
    EXPECT_EQ(PutPhoto(s, "", "plain picture"), ok);
    {
        std::lock_guard<std::mutex> lock(dev->mutex);
        // Three requests give two pictures, the cached one and then the plain one, because the
        // cacheOnly request showed nothing.
        ASSERT_EQ(dev->video.size(), 2u);
        EXPECT_EQ(dev->video[0].dataType, ENUM_INTERFACE_DATA_JPEG);
        EXPECT_EQ(dev->video[0].bytes, jpeg);
        EXPECT_EQ(dev->video[1].bytes, "plain picture");
    }
    ::close(s);
}

TEST(AirplayPhotoCache, BoundedInCountAndBytesOldestFirst)
{
    PelorusPhotoCache cache;
    // Small limits let a few short strings reach both bounds, which are tested one after the
    // other.
    cache.maxEntries = 3;
    cache.maxBytes = 10;
    cache.Add("a", "1234");
    cache.Add("b", "1234");
    // A stored key matches when the requested text contains it, here "a" inside "xay".
    EXPECT_TRUE(cache.Holds("xay"));
    cache.Add("c", "1234"); // 12 bytes: "a" goes
    EXPECT_FALSE(cache.Holds("a"));
    EXPECT_TRUE(cache.Holds("b"));
    // This leaves "b", "c" and "d" with 4 + 4 + 1 = 9 bytes, within both limits. Adding "e" makes
    // exactly 10 bytes, which is still allowed, so it is the count of four that pushes out "b".
    cache.Add("d", "1");
    cache.Add("e", "1"); // four entries: "b" goes
    EXPECT_FALSE(cache.Holds("b"));
    EXPECT_EQ(cache.entries.size(), 3u);
    // At 11 bytes this picture exceeds the limit of 10 on its own, so it cannot be kept even with
    // everything else dropped.
    cache.Add("zzz", std::string(11, 'x'));
    EXPECT_FALSE(cache.Holds("zzz"));
}

TEST_F(AirplayReceiverInfoTest, SlideshowsPullTheirAssetsOverTheReverseChannel)
{
    const int control = Identified();
    // A socket of the same session becomes its reverse channel (the flag that
    // the "/reverse" request sets).
    const int reverse = ConnectFrom("127.0.0.1", port);
    ASSERT_TRUE(SendText(reverse, "FLUSH * HTTP/1.1\r\nX-Apple-Session-ID: S1\r\nContent-Length: 0\r\n\r\n"));
    (void)ReadHead(reverse);
    // Reading the answer first ensures that the server has handled the FLUSH and its session
    // header before the sockets are searched for S1. The flag must be set before the PUT below,
    // which makes the server send its asset request over this socket.
    ASSERT_TRUE(RzPelorusServer::GetInstance()->WithConnection("127.0.0.1", [](RzPelorusConnection& c) {
        for (size_t i = 0; i < c.sockets.Size(); ++i) {
            auto* socket = static_cast<SubConnectionParam*>(c.sockets.At(i));
            if (socket->SessionId() == "S1")
                socket->reverseChannel = true;
        }
    }));
    BplistWriter w;
    const auto root = w.Dict();
    const auto settings = w.Dict();
    // A duration of 1 is the smallest that ClampSlideDuration leaves unchanged, which keeps the
    // timed part of the test short.
    w.Insert(settings, w.Ascii("slideDuration"), w.Integer(1, 1));
    w.Insert(root, w.Ascii("settings"), settings);
    const std::string body = w.Finish(root);
    ASSERT_TRUE(SendText(control, "PUT /slideshows/1 HTTP/1.1\r\nX-Apple-Session-ID: S1\r\nContent-Type: "
                                  "application/x-apple-binary-plist\r\nContent-Length: "
                                      + std::to_string(body.size()) + "\r\n\r\n" + body));
    // The roles are reversed on this socket: the server sends the request and the test answers it
    // as the sender.
    EXPECT_EQ(ReadHead(reverse), "GET /slideshows/1/assets/0 HTTP/1.1\r\nAccept: application/x-apple-binary-plist\r\n"
                                 "X-Apple-Session-ID: S1\r\nContent-Length: 0\r\n\r\n");
    BplistWriter a;
    const auto asset = a.Dict();
    const std::string picture = "slide picture";
    a.Insert(asset, a.Ascii("data"), a.Data(reinterpret_cast<const uint8_t*>(picture.data()), picture.size()));
    const std::string assetBody = a.Finish(asset);
    // The clock starts before the answer is sent, so the measured time covers the whole wait for
    // the next request.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendText(reverse, "HTTP/1.1 200 OK\r\nContent-Type: application/x-apple-binary-plist\r\nContent-Length: "
                                      + std::to_string(assetBody.size()) + "\r\n\r\n" + assetBody));
    // The next asset is asked for one slide duration later.
    EXPECT_EQ(ReadHead(reverse).rfind("GET /slideshows/1/assets/1 HTTP/1.1\r\n", 0), 0u);
    // The limit is a little under the one second of the slide duration, to leave some room for
    // timing.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(900));
    StreamConnection* dev = Dev();
    ASSERT_NE(dev, nullptr);
    std::lock_guard<std::mutex> lock(dev->mutex);
    // No wait is needed: the request for asset 1 has already arrived, so asset 0 has been handled.
    // The host gets the bytes under "data", not the property list around them.
    ASSERT_EQ(dev->video.size(), 1u);
    EXPECT_EQ(dev->video[0].bytes, picture);
    ::close(reverse);
    ::close(control);
}

} // namespace
