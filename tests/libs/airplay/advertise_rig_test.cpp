// The receiver's advertisement seen from a second machine: inside the avahi
// rig, avahi-browse and a python3-zeroconf peer on the peer side of the veth
// pair look at what the DNS-SD back-end and the own responder publish.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <vector>

#include "airplay_test_support.h"
#include "libs/airplay/PelorusAdvertisement.h"
#include "libs/airplay/PelorusPairing.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;

namespace {

// An unset variable reads as an empty string, since a std::string must not be built from a null
// pointer. Callers cannot tell unset from empty.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The wrapper's path is quoted but the command is not: it goes to the shell as written, so callers
// can pass several arguments and redirections, and must quote their own special characters.
std::string Peer(const std::string& command)
{
    return "'" + Env("LUMARO_PEER") + "' " + command;
}

// One resolved avahi-browse -p line: name, port and TXT strings.
struct Browsed {
    // Already unescaped, so it compares directly with the name given to the receiver.
    std::string name;
    std::string address;
    int port = 0;
    std::map<std::string, std::string> txt;
    std::vector<std::string> order;
};

// avahi-browse escapes "." "\" and bytes outside printable ASCII as \DDD.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Three decimal digits make one byte: "Lumaro\032Room" gives 32, a space, as stoi reads
        // base 10 in spite of the leading zero. The index moves by 3 here and once more in the
        // loop, past the whole escape.
        if (s[i] == '\\' && i + 3 < s.size() + 0 && isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 3)));
            i += 3;
        } else if (s[i] == '\\' && i + 1 < s.size()) {
            // Any other escaped character stands for itself, so a backslash before a dot gives the
            // dot. A single backslash at the end of the text is kept by the branch below.
            out += s[++i];
        } else {
            out += s[i];
        }
    }
    return out;
}

// Takes one snapshot: -t makes avahi-browse exit after listing what it knows, -r resolves each
// service and -p prints fields separated by semicolons. A service seen on several interfaces or
// protocols gives several entries.
std::vector<Browsed> Browse(const std::string& type)
{
    std::vector<Browsed> found;
    std::istringstream lines(RunCommand(Peer("avahi-browse -rpt " + type + " 2>/dev/null")));
    std::string line;
    while (std::getline(lines, line)) {
        // Only lines with "=" carry a resolved address, port and TXT set; those for a service that
        // merely appeared do not.
        if (line.empty() || line[0] != '=')
            continue;
        std::vector<std::string> f;
        size_t start = 0;
        // Splits off exactly nine fields and leaves start at the TXT part. On a line that is too
        // short the remaining fields come out empty, so the indexes 3, 7 and 8 below exist in any
        // case.
        for (int i = 0; i < 9; ++i) {
            const size_t semi = line.find(';', start);
            f.push_back(line.substr(start, semi - start));
            start = semi == std::string::npos ? line.size() : semi + 1;
        }
        Browsed b;
        b.name = Unescape(f[3]);
        b.address = f[7];
        b.port = std::atoi(f[8].c_str());
        const std::string txt = line.substr(start);
        // Each TXT string stands in its own pair of quotes. Without a closing quote the entry runs
        // to the end of the line and q becomes npos, which ends the loop.
        for (size_t q = txt.find('"'); q != std::string::npos; q = txt.find('"', q)) {
            const size_t end = txt.find('"', q + 1);
            const std::string entry = txt.substr(q + 1, end - q - 1);
            // Splits at the first equals sign, so later ones stay in the value. A string without
            // one becomes a key with an empty value.
            const size_t eq = entry.find('=');
            b.txt[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
            b.order.push_back(entry.substr(0, eq));
            q = end == std::string::npos ? end : end + 1;
        }
        found.push_back(b);
    }
    return found;
}

// The entry of `type` named `name` once the peer sees it (or none in time).
bool BrowseFor(const std::string& type, const std::string& name, Browsed* out, bool present = true)
{
    // Browses again until the answer fits or 20 seconds pass. With present false the sense is
    // reversed: finding the name keeps the wait going, and the first browse without it ends the
    // wait with true.
    return WaitFor(
        [&] {
            for (const Browsed& b : Browse(type)) {
                if (b.name == name) {
                    if (out)
                        *out = b;
                    return present;
                }
            }
            return !present;
        },
        std::chrono::seconds(20));
}

// The library's log lines written while `f` runs.
template <typename F>
std::string CaptureLog(F f)
{
    char path[] = "/tmp/advertise_log_XXXXXX";
    const int file = ::mkstemp(path);
    // Swaps descriptor 2 itself and not a stream object, so everything the process writes to
    // standard error meanwhile lands in the file, from other threads too. The saved copy brings
    // the old target back.
    const int saved = ::dup(2);
    ::dup2(file, 2);
    f();
    ::dup2(saved, 2);
    ::close(saved);
    // Descriptor 2 was a duplicate of file and shared its position, which now stands at the end of
    // the log. Without going back to the start the read loop would find nothing.
    std::string text;
    char buffer[4096];
    ::lseek(file, 0, SEEK_SET);
    ssize_t n;
    while ((n = ::read(file, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(file);
    ::unlink(path);
    return text;
}

// Builds the shell command that runs the Python peer on the far side of the link, bound to that
// side's address. Callers give only the subcommand and its options.
std::string MdnsPeer(const std::string& arguments)
{
    return Peer(std::string("/usr/bin/python3 ") + LUMARO_SOURCE_DIR + "/tests/peers/mdns_peer.py " + arguments
                + " --bind " + Env("LUMARO_PEER_ADDR"));
}

// The peer prints one JSON object a line for each packet, so the size of the result is a packet
// count and an empty result means silence. Other output is dropped.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '{')
            out.push_back(line);
    }
    return out;
}

// Each test gets its own state directory and API object. publicKey is read through a separate
// pairing context, so a match with the advertised pk shows that the server uses the key kept in
// that directory.
class AirplayAdvertiseRigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown. stateDir
        // is then empty and the rm there has nothing to remove.
        ASSERT_FALSE(Env("LUMARO_PEER").empty()) << "runs inside tests/rig/avahi";
        char pattern[] = "/tmp/advertise_state_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        stateDir = pattern;
        ::setenv("PELORUS_STATE_DIR", stateDir.c_str(), 1);
        // Made only after the environment variable is set, so that its key comes from the test's
        // directory.
        PairingContext context;
        char key[65];
        ASSERT_EQ(context.PublicKeyText(key), 0);
        publicKey = key;
    }
    void TearDown() override
    {
        // The server is closed while its state directory still exists and the variable still
        // points there.
        api.CloseServer();
        ::unsetenv("PELORUS_STATE_DIR");
        RunCommand("rm -rf '" + stateDir + "'");
    }

    // Declared before api, so it is destroyed after it: Init is given a pointer to this host.
    RecordingHost host;
    PelorusApi api;
    std::string stateDir;
    std::string publicKey;
};

} // namespace

TEST_F(AirplayAdvertiseRigTest, BothServicesAppearWithTheirTxtSetsAndComeAndGo)
{
    // The last argument picks the publisher: 0 is the DNS-SD service, 1, in the next test, the own
    // responder.
    ASSERT_EQ(api.Init(&host, "Lumaro Room", 1, 0), 0);
    RzPelorusServer* server = RzPelorusServer::Existing();
    ASSERT_NE(server, nullptr);
    const std::string raopName = DeviceIdPlainText(server->DeviceIdBytes()) + "@Lumaro Room";

    Browsed airplay, raop;
    ASSERT_TRUE(BrowseFor("_airplay._tcp", "Lumaro Room", &airplay));
    EXPECT_EQ(airplay.port, server->mainPort.load());
    EXPECT_EQ(airplay.address, Env("LUMARO_RIG_ADDR"));
    EXPECT_EQ(airplay.txt["pk"], publicKey);
    EXPECT_EQ(airplay.txt["deviceid"], server->DeviceIdText());
    EXPECT_EQ(airplay.txt["pw"], "0");
    EXPECT_EQ(airplay.txt["features"], "0x5A7FFFF7,0x1E");
    EXPECT_EQ(airplay.txt["pi"], "6b448552-85ce-4143-a896-e28d12e8a0ab");
    // The exact count catches a key that is added or lost, even one whose value is not compared
    // above.
    EXPECT_EQ(airplay.txt.size(), 11u);
    ASSERT_TRUE(BrowseFor("_raop._tcp", raopName, &raop));
    EXPECT_EQ(raop.port, server->mainPort.load());
    EXPECT_EQ(raop.txt["pk"], publicKey);
    EXPECT_EQ(raop.txt.size(), 18u);
    EXPECT_EQ(raop.txt.count("pw"), 0u);

    EXPECT_EQ(api.StopBroadcast(), 0);
    EXPECT_TRUE(BrowseFor("_airplay._tcp", "Lumaro Room", nullptr, false));
    EXPECT_TRUE(BrowseFor("_raop._tcp", raopName, nullptr, false));
    // The renewal leaves a stopped advertisement alone.
    server->advertiseRenewalMs = 200;
    // Three seconds are 15 periods of 200 ms, ample time for a renewal that ignored the stop to
    // publish again.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(Browse("_airplay._tcp").empty());
    // Set back to 20 seconds before resuming, so that quick renewals do not disturb the browsing
    // that follows.
    server->advertiseRenewalMs = 20000;
    EXPECT_EQ(api.ResumeBroadcast(), 0);
    EXPECT_TRUE(BrowseFor("_airplay._tcp", "Lumaro Room", nullptr));
    EXPECT_TRUE(BrowseFor("_raop._tcp", raopName, nullptr));

    // Password type 1 shows in the AirPlay set only.
    EXPECT_EQ(api.SetPasswordType(ENUM_INTERFACE_PASSWORD_FIXED), 0);
    EXPECT_EQ(api.SetPassword("1234", ""), 0);
    // The name is visible already, so BrowseFor succeeds at once and may still return the old TXT
    // set. The outer wait repeats it until the new value arrives.
    EXPECT_TRUE(WaitFor(
        [&] { return BrowseFor("_airplay._tcp", "Lumaro Room", &airplay) && airplay.txt["pw"] == "1"; },
        std::chrono::seconds(20)));

    // A 300-byte name goes out as one label of 63 bytes.
    const std::string longName(300, 'x');
    EXPECT_EQ(api.ChangeSeverName(longName.c_str()), 0);
    // Three lengths are at work: 300 bytes given, 259 kept by the server, and 63 published, the
    // most a DNS label can hold.
    EXPECT_EQ(server->ReceiverName(), std::string(259, 'x'));
    EXPECT_TRUE(BrowseFor("_airplay._tcp", std::string(63, 'x'), nullptr));
    // The limit covers the whole label: 12 characters of device ID and the "@" leave 50 of the 63
    // for the name.
    EXPECT_TRUE(BrowseFor("_raop._tcp", (DeviceIdPlainText(server->DeviceIdBytes()) + "@" + std::string(50, 'x')),
                          nullptr));
    EXPECT_TRUE(BrowseFor("_airplay._tcp", "Lumaro Room", nullptr, false));

    // Without the DNS-SD service nothing can be registered, and the log says so.
    ASSERT_EQ(std::system(("'" + Env("LUMARO_AVAHI_CTL") + "' stop").c_str()), 0);
    int result = 0;
    // A change of name has to register the services anew, which is what meets the stopped daemon.
    // This comes last because nothing in these tests starts the daemon again, and the browsing
    // above needs it.
    const std::string log = CaptureLog([&] { result = api.ChangeSeverName("Other Room"); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find("(PelorusAdvertiseService:"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: PelorusAdvertiseService::advertiseAirplayService DNSServiceRegister: -"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(RzPelorusServer:"), std::string::npos) << log;
    EXPECT_NE(log.find("advertiseAirplayService failed with: -"), std::string::npos) << log;
}

TEST_F(AirplayAdvertiseRigTest, OwnResponderAnswersServiceQueriesAndSaysGoodbye)
{
    // The responder needs port 5353 to itself.
    ASSERT_EQ(std::system(("'" + Env("LUMARO_AVAHI_CTL") + "' stop").c_str()), 0);
    // No renewal (goodbye and announcement) may fall among the queries below.
    RzPelorusServer::GetInstance()->advertiseRenewalMs = 600000;
    ASSERT_EQ(api.Init(&host, "Lumaro Room", 1, 1), 0);
    RzPelorusServer* server = RzPelorusServer::Existing();
    ASSERT_NE(server, nullptr);
    const std::string hostName = server->DeviceIdText() + ".local.";
    const std::string airplay = "Lumaro Room._airplay._tcp.local.";
    const std::string raop = DeviceIdPlainText(server->DeviceIdBytes()) + "@Lumaro Room._raop._tcp.local.";
    const std::string port = std::to_string(server->mainPort.load());

    const std::vector<std::string> answers = Lines(RunCommand(MdnsPeer("query --name _airplay._tcp.local --wait 2")));
    ASSERT_GE(answers.size(), 1u);
    const std::string& a = answers[0];
    // These are pieces of one JSON line, so the peer's key order and spacing count. Flags 33792 is
    // 0x8400, an authoritative response; class 32769 is 0x8001, class IN with the mDNS cache-flush
    // bit; type 1 is an address record. The port 5353 shows that the answer went to the multicast
    // port.
    const std::string expected[] = {
        R"("flags": 33792, "questions": 0, "answers": 8, "authorities": 0, "additionals": 4)",
        R"("alias": ")" + airplay + "\"",
        R"("alias": ")" + raop + "\"",
        R"("port": )" + port + R"(, "server": ")" + hostName + "\"",
        R"({"name": ")" + hostName + R"(", "type": 1, "class": 32769, "ttl": 60, "address": ")" + Env("LUMARO_RIG_ADDR")
            + "\"}",
        "\"pk=" + publicKey + "\"",
        R"("from": ")" + Env("LUMARO_RIG_ADDR") + R"(", "to_port": 5353)",
    };
    for (const std::string& e : expected)
        EXPECT_NE(a.find(e), std::string::npos) << e << "\n" << a;

    // Names that differ in letter case, and unrelated names, get nothing.
    EXPECT_TRUE(Lines(RunCommand(MdnsPeer("query --name _AirPlay._tcp.local --wait 1.5"))).empty());
    EXPECT_TRUE(Lines(RunCommand(MdnsPeer("query --name _services._dns-sd._udp.local --wait 1.5"))).empty());
    // The name matches here, but type 255, a query for any record, is left unanswered as well.
    EXPECT_TRUE(Lines(RunCommand(MdnsPeer("query --name _raop._tcp.local --type 255 --wait 1.5"))).empty());
    // A query naming both types is answered once.
    EXPECT_EQ(
        Lines(RunCommand(MdnsPeer("query --name _airplay._tcp.local --name _raop._tcp.local --unicast --wait 2"))).size(),
        1u);
    // The same question five times within half a second: one answer.
    EXPECT_EQ(Lines(RunCommand(MdnsPeer("query --name _raop._tcp.local --repeat 5 --wait 2"))).size(), 1u);

    // Stopping sends one goodbye and nothing else.
    FILE* listener = ::popen(MdnsPeer("listen --wait 4").c_str(), "r");
    ASSERT_NE(listener, nullptr);
    char ready[16] = {};
    // Blocks until the peer has printed its first line, so the stop below comes only once it is
    // listening. Otherwise the single goodbye could pass unheard.
    ASSERT_NE(std::fgets(ready, sizeof(ready), listener), nullptr);
    EXPECT_EQ(api.StopBroadcast(), 0);
    const std::vector<std::string> goodbye = Lines(Finish(listener));
    // The peer listens for 4 seconds, so a repeated goodbye or a late announcement within that
    // time would raise the count.
    ASSERT_EQ(goodbye.size(), 1u);
    EXPECT_NE(goodbye[0].find(R"("answers": 2, "authorities": 0, "additionals": 1)"), std::string::npos) << goodbye[0];
    // A TTL of 0 is how mDNS withdraws a record. The class is plain 1, without the cache-flush
    // bit, because pointer records of a service type are shared with other hosts.
    EXPECT_NE(goodbye[0].find(R"({"name": "_airplay._tcp.local.", "type": 12, "class": 1, "ttl": 0, "alias": ")" + airplay),
              std::string::npos)
        << goodbye[0];
    EXPECT_NE(goodbye[0].find(R"({"name": "_raop._tcp.local.", "type": 12, "class": 1, "ttl": 0, "alias": ")" + raop),
              std::string::npos)
        << goodbye[0];
    // And while stopped, queries go unanswered.
    EXPECT_TRUE(Lines(RunCommand(MdnsPeer("query --name _airplay._tcp.local --wait 1.5"))).empty());
}
