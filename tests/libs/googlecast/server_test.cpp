// The library as a sender and a second machine see it, inside the avahi rig:
// credentials and the TLS channel (openssl s_client and castv2-client), the
// DNS-SD registration (avahi-browse on the peer side), the device description
// (curl from the peer side, xmllint) and the server's thread names.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/googlecast/RembrelServer.h"
#include "libs/googlecast/public/RembrelApi.h"
#include "tests/support/avahipeer.h"
#include "tests/support/runcommand.h"

using namespace orvanti::rembrel::sdk;
using lumaro_test::RunCommand;

namespace {

// An unset variable reads as an empty string, so callers can join the result into a command or
// test it with empty() without meeting a null pointer.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Only the program path is quoted, so it stays one shell word. The command is appended as it is,
// and the local shell still splits it and expands it.
std::string Peer(const std::string& command)
{
    return "'" + Env("LUMARO_PEER") + "' " + command;
}

std::string PeersFolder()
{
    return std::string(LUMARO_SOURCE_DIR) + "/tests/peers";
}

// A host that takes no clients: a join is answered with null, so a drop has nothing to release.
class NoHost : public RembrelInterface {
public:
    RembrelConnectionInterface* CBClientJoin(const std::string&, const std::wstring&, const std::string&) override
    {
        return nullptr;
    }
    void CBClientDrop(RembrelConnectionInterface*) override {}
};

// Keeps only the permission bits. A path that cannot be read gives 0, which lets the credentials
// test use `!= 0` as "the file exists".
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The kernel keeps at most 15 characters of a thread name; "Rembrel Server" has 14 and so comes
// back uncut. Threads sharing a name collapse into one entry, so count() yields 0 or 1, not a
// number of threads.
std::set<std::string> ThreadNames()
{
    std::set<std::string> names;
    DIR* dir = ::opendir("/proc/self/task");
    // When opendir fails the condition is null at once and the set stays empty. A thread that ends
    // between readdir and the open just yields no line.
    while (dirent* e = dir ? ::readdir(dir) : nullptr) {
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(in, name))
            names.insert(name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}

// Connects over loopback and hands the descriptor to the caller, who must close it; -1 means that
// the connect failed. A return only shows that the kernel completed the connection, which can be
// before the server has accepted it.
int ConnectTo(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// A fresh state folder named by REMBREL_STATE_DIR for one test.
class GoogleCastServerTest : public ::testing::Test {
protected:
    // The api member is already constructed when this runs, so the variable is in place for Init
    // but not for the constructor. The state folder is named but not created: the mode checks can
    // then tell how the library makes it.
    void SetUp() override
    {
        char path[] = "/tmp/googlecast-state-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the path has to be a writable array.
        ASSERT_NE(::mkdtemp(path), nullptr);
        base = path;
        folder = base + "/state";
        ::setenv("REMBREL_STATE_DIR", folder.c_str(), 1);
    }
    // The api goes first, so that the server is not left running on a folder that is being
    // deleted.
    void TearDown() override
    {
        api.reset();
        RunCommand("rm -rf '" + base + "'");
    }

    // Existing() is dereferenced unchecked, so call this only after Init has succeeded and before
    // the api is reset.
    int Port() { return RembrelServer::Existing()->Port(); }

    // s_client's output; `ok` tells whether a TLS 1.2 session came up.
    std::string Handshake(bool* ok, const std::string& version = "-tls1_2")
    {
        // The empty stdin ends s_client once the handshake is over, and the timeout bounds one
        // that hangs. `ok` needs both a zero exit status and the TLSv1.2 line.
        int status = 0;
        const std::string out = RunCommand("timeout 10 openssl s_client " + version + " -brief -connect 127.0.0.1:"
                                               + std::to_string(Port()) + " </dev/null 2>&1",
                                           &status);
        *ok = status == 0 && out.find("Protocol version: TLSv1.2") != std::string::npos;
        return out;
    }

    std::string base;
    std::string folder;
    // Declared before `api` and therefore destroyed after it: Init is given a plain pointer to
    // this object.
    NoHost host;
    std::unique_ptr<RembrelApi> api = std::make_unique<RembrelApi>();
};

TEST_F(GoogleCastServerTest, InitMakesCredentialsAndServesTheChannel)
{
    // Replies must stay valid JSON in a host that adopts a comma-decimal locale.
    std::setlocale(LC_ALL, "");
    ASSERT_EQ(api->Init(&host, "Room"), 0);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(folder + "/googlecast-cert.pem"), 0600u);
    EXPECT_EQ(ModeOf(folder + "/googlecast-key.pem"), 0600u);
    // The certificate's subject has to carry the same id that the server reports as its own.
    const std::string subject = RunCommand("openssl x509 -noout -subject -in '" + folder + "/googlecast-cert.pem'");
    EXPECT_NE(subject.find(RembrelServer::Existing()->DeviceId()), std::string::npos) << subject;

    bool ok = false;
    std::string out = Handshake(&ok);
    EXPECT_TRUE(ok) << out;
    out = Handshake(&ok, "-tls1_3");
    EXPECT_FALSE(ok);

    const std::string port = std::to_string(Port());
    int status = 0;
    const std::string node = "cd '" + PeersFolder() + "' && timeout 30 node cast_sender.js ";
    out = RunCommand(node + "status 127.0.0.1 " + port + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const std::string id = RembrelServer::Existing()->DeviceId();
    // Whole lines are compared, so key order and number format count as well. Values such as 1.0
    // and 1.00 would show a decimal comma taken from the locale.
    const std::vector<std::string> expected = {
        "pong",
        "urn:x-cast:com.google.cast.setup {\"response_code\":200,\"response_string\":\"OK\",\"type\":\"eureka_info\","
        "\"data\":{\"device_info\":{\"ssdp_udn\":\"" + id + "\"},\"requestId\":7,\"name\":\"Room\",\"version\":8}}",
        "urn:x-cast:com.google.cast.media {\"status\":[{\"mediaSessionId\":0,\"playerState\":\"PLAYING\","
        "\"playbackRate\":1.0,\"currentTime\":0.0,\"supportedMediaCommands\":0,\"volume\":{\"level\":1.00,"
        "\"muted\":false},\"media\":{\"contentId\":\"\",\"contentType\":\"video/webm\",\"streamType\":\"LIVE\","
        "\"metadata\":{\"metadataType\":0,\"title\":\"Casting\"}}}],\"type\":\"MEDIA_STATUS\",\"requestId\":0}",
        "urn:x-cast:com.google.cast.webrtc {\"status\":{\"result\":\"ok\",\"seqNum\":5,\"wifiSnr\":9,"
        "\"wifiSpeed\":[1,1,1,1]},\"type\":\"STATUS_RESPONSE\"}",
        "urn:x-cast:com.google.cast.webrtc {\"capabilities\":{\"keySystems\":[],\"mediaCaps\":[\"video\",\"h264\","
        "\"vp8\",\"hevc\",\"vp9\",\"audio\",\"aac\",\"opus\"]},\"result\":\"ok\",\"seqNum\":6,\"type\":"
        "\"CAPABILITIES_RESPONSE\"}",
    };
    std::vector<std::string> lines;
    // Comparing lists of lines makes a missing, extra or reordered reply fail, not just a changed
    // one.
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, expected);

    out = RunCommand(node + "split 127.0.0.1 " + port + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "{\"type\":\"PONG\"}\n");
    out = RunCommand(node + "long 127.0.0.1 " + port + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "closed\n");

    // The server thread, and a web thread while a request is open.
    EXPECT_EQ(ThreadNames().count("Rembrel Server"), 1u);
    // Nothing is sent on this connection, so the request stays unfinished while the loop below
    // looks for its thread.
    const int web = ConnectTo(1400);
    ASSERT_GE(web, 0);
    bool seen = false;
    // The thread starts some time after the connect, so its name is polled for: 50 tries 100 ms
    // apart, about 5 seconds.
    for (int i = 0; i < 50 && !seen; ++i) {
        seen = ThreadNames().count("Rembrel Web") > 0;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(seen);
    ::close(web);
}

TEST_F(GoogleCastServerTest, UnusableCredentialsFailEveryHandshake)
{
    // Kept beside the state folder, not in it, because each case deletes and remakes that folder.
    const std::string fixtures = base + "/fixtures";
    // Makes two self-signed pairs, a and b. Each is valid alone, so a's certificate with b's key
    // fails only because they do not belong together.
    RunCommand("mkdir -p '" + fixtures + "' && cd '" + fixtures + "' && for n in a b; do openssl req -x509 -newkey "
               "rsa:2048 -nodes -keyout $n-key.pem -out $n-cert.pem -subj /CN=$n -days 2 >/dev/null 2>&1; done");
    struct Case {
        const char* name;
        const char* cert; // copied in as the default names, when given
        const char* key;
    };
    const Case cases[] = {
        {"only the certificate", "a-cert.pem", nullptr},
        {"only the key", nullptr, "a-key.pem"},
        {"a mismatched pair", "a-cert.pem", "b-key.pem"},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty folder, so that no file of the previous case completes
        // the pair.
        RunCommand("rm -rf '" + folder + "' && mkdir -m 700 '" + folder + "'");
        if (c.cert)
            RunCommand("cp '" + fixtures + "/" + c.cert + "' '" + folder + "/googlecast-cert.pem'");
        if (c.key)
            RunCommand("cp '" + fixtures + "/" + c.key + "' '" + folder + "/googlecast-key.pem'");
        ::testing::internal::CaptureStderr();
        api = std::make_unique<RembrelApi>();
        // Init is expected to succeed even with unusable credentials: the server listens, and the
        // failure shows only in the handshake and the log.
        const int initialised = api->Init(&host, "Room");
        bool ok = true;
        const std::string out = Handshake(&ok);
        // The server is stopped before the log is collected, so lines written during shutdown are
        // included. The capture must also end within each pass, since googletest allows one stderr
        // capture at a time.
        api.reset();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(initialised, 0) << c.name;
        EXPECT_FALSE(ok) << c.name << ": " << out;
        EXPECT_NE(log.find("error credential"), std::string::npos) << c.name << ": " << log;
        // The log may report the credential error but must not contain the key's PEM text.
        EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos) << c.name;
        // Nothing was made in place of the files that were there.
        EXPECT_EQ(ModeOf(folder + "/googlecast-key.pem") != 0, c.key != nullptr) << c.name;
    }
}

// Browses until the instance shows (or, with `present` false, is gone).
bool Eventually(const std::string& type, const std::string& instance, bool present,
                avahi_peer::Service* seen = nullptr)
{
    // Up to 15 browses with a second's pause after each miss. With `present` false, the first
    // browse that does not list the instance is enough.
    for (int attempt = 0; attempt < 15; ++attempt) {
        bool there = false;
        for (const avahi_peer::Service& b : avahi_peer::browse(QString::fromStdString(type))) {
            // If the instance is listed more than once, `seen` ends up with the last entry.
            if (b.name.toStdString() == instance) {
                there = true;
                if (seen)
                    *seen = b;
            }
        }
        if (there == present)
            return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
}

TEST_F(GoogleCastServerTest, AdvertisedOnTheBoundPortWithSubtypesUntilStopped)
{
    // Hold the default port: the server takes the next one and advertises it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets the bind succeed while old connections on the port are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8009);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    // On Linux, sockets that all set SO_REUSEADDR can share a port while none of them listens, so
    // it is the listen that really occupies 8009.
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(api->Init(&host, std::string(300, 'n').c_str()), 0);
    EXPECT_EQ(Port(), 8010);
    const std::string id = RembrelServer::Existing()->DeviceId();
    const std::string instance = "Chromecast-Ultra-" + id;
    avahi_peer::Service seen;
    ASSERT_TRUE(Eventually("_googlecast._tcp", instance, true, &seen));
    EXPECT_EQ(seen.port, 8010);
    EXPECT_EQ(seen.txt.keys(), (QStringList{"bs", "ca", "fn", "id", "md", "rm", "rs", "st", "ve"}));
    // A DNS-SD TXT string holds at most 255 bytes including its key: "fn=" takes 3, which leaves
    // 252 of the 300 characters.
    EXPECT_EQ(seen.txt.value("fn").toStdString(), std::string(252, 'n'));
    EXPECT_EQ(seen.txt.value("id").toStdString(), id);
    EXPECT_EQ(seen.txt.value("md"), "Chromecast Ultra");
    for (const char* subtype : {"_674A0243", "_0F5096E8", "_96084372", "_DC4AF9FD"})
        EXPECT_TRUE(Eventually(std::string(subtype) + "._sub._googlecast._tcp", instance, true)) << subtype;

    ASSERT_EQ(api->StopBroadcast(), 0);
    EXPECT_TRUE(Eventually("_googlecast._tcp", instance, false));
    // The 20-second renewal stays off.
    std::this_thread::sleep_for(std::chrono::seconds(RembrelServer::kAdvertiseIntervalSeconds + 2));
    EXPECT_TRUE(Eventually("_googlecast._tcp", instance, false));
    // Resuming needs no second Init, and the instance returns under the same name.
    ASSERT_EQ(api->ResumeBroadcast(), 0);
    EXPECT_TRUE(Eventually("_googlecast._tcp", instance, true));
    ::close(holder);
}

TEST_F(GoogleCastServerTest, PeerGetsTheDeviceDescription)
{
    // The name holds characters that XML reserves, so it survives the parse below only if the
    // server escapes it.
    ASSERT_EQ(api->Init(&host, "A & <B>"), 0);
    // curl runs on the peer's side, where a loopback address would mean the peer itself, so the
    // URL needs this machine's address in the rig.
    const std::string rig = Env("LUMARO_RIG_ADDR");
    ASSERT_FALSE(rig.empty());
    const std::string url = "http://" + rig + ":1400";
    const std::string answer = RunCommand(Peer("curl -s -i --max-time 10 " + url + "/ssdp/device-desc.xml"));
    EXPECT_NE(answer.find("Application-URL: " + url + "/apps/\r\n"), std::string::npos) << answer;
    // The first blank line ends the headers that `-i` put in the output; the 4 added below skips
    // its "\r\n\r\n".
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer;
    const std::string xml = base + "/description.xml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmllint reads it.
    std::ofstream(xml) << answer.substr(body + 4);
    int status = 0;
    const std::string lint = RunCommand("xmllint --noout '" + xml + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << lint;
    // local-name() matches the element whatever its namespace, and string() returns the text with
    // its entities decoded.
    const std::string name = RunCommand("xmllint --xpath \"string(//*[local-name()='friendlyName'])\" '" + xml + "'");
    EXPECT_EQ(name, "A & <B>\n");
    const std::string id = RembrelServer::Existing()->DeviceId();
    // The id is regrouped as 8-4-4-4-rest: 0123456789abcdef0123456789abcdef becomes
    // 01234567-89ab-cdef-0123-456789abcdef. An id shorter than 20 characters would make substr
    // throw.
    EXPECT_NE(answer.find("<UDN>uuid:" + id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-"
                          + id.substr(16, 4) + "-" + id.substr(20) + "</UDN>"),
              std::string::npos);
    const std::string missing = RunCommand(Peer("curl -s -i --max-time 10 " + url + "/apps/"));
    EXPECT_EQ(missing, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 14\r\n\r\n404 Not Found\n");
}

// True when the peer closed `socket` within `ms`.
bool ClosedWithin(int socket, int ms)
{
    pollfd p{socket, POLLIN, 0};
    char byte;
    // A closed connection polls as readable and then recv returns 0. Pending data returns 1 and a
    // reset returns -1, so neither counts as closed. With `ms` 0 only the present state is
    // examined.
    return ::poll(&p, 1, ms) == 1 && ::recv(socket, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST_F(GoogleCastServerTest, AFullCapClosesTheOldestIdleHolderForTheNewcomer)
{
    ASSERT_EQ(api->Init(&host, "Room"), 0);
    // Sixteen silent TCP connections of one sender fill its cap (their
    // handshakes wait); a seventeenth closes the oldest and is held itself.
    // The same for requests that never send on the description port.
    struct Case {
        const char* what;
        int port;
        size_t cap;
    };
    // Built after Init because Port() needs the running server. The numbers are the connections
    // one address may hold: 16 on the channel port, 8 on the description port.
    const Case cases[] = {{"Cast channels", Port(), 16}, {"description requests", 1400, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> held;
        for (size_t i = 0; i < c.cap; ++i) {
            held.push_back(ConnectTo(c.port));
            ASSERT_GE(held.back(), 0);
            // Accepted one by one, so that the first is the oldest.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const int newcomer = ConnectTo(c.port);
        ASSERT_GE(newcomer, 0);
        // This wait gives the server time to react. The checks after it can then use 0 ms, and
        // they show that only the oldest was closed.
        EXPECT_TRUE(ClosedWithin(held[0], 2000));
        EXPECT_FALSE(ClosedWithin(newcomer, 0));
        for (size_t i = 1; i < held.size(); ++i)
            EXPECT_FALSE(ClosedWithin(held[i], 0)) << i;
        // Includes held[0]: the server closed its own end, but this descriptor is still open here.
        for (int s : held)
            ::close(s);
        ::close(newcomer);
    }
}

} // namespace
