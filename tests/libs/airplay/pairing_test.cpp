// Pair-setup, pair-verify and PIN pairing on the real server, driven by the
// Python sender peer over loopback, plus raw-socket malformed messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "airplay_test_support.h"
#include "libs/airplay/PelorusStateFile.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/airplay/public/PelorusApi.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;

namespace {

// Sends standard error (the library log) to a file while it lives.
class CapturedLog {
public:
    CapturedLog()
        : path_(std::string("/tmp/pelorus-log-") + std::to_string(::getpid()))
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedLog()
    {
        Restore();
        ::unlink(path_.c_str());
    }
    std::string Text()
    {
        Restore();
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

class AirplayPairingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetKeyExchange(std::make_unique<TestKeyExchange>(TestKeys())); }
    static void TearDownTestSuite() { SetKeyExchange(nullptr); }

    void SetUp() override
    {
        char pattern[] = "/tmp/pelorus-pairing-XXXXXX";
        stateBase = ::mkdtemp(pattern);
        ::setenv("PELORUS_STATE_DIR", (stateBase + "/state").c_str(), 1);
        port = StartServer(api, &host);
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        if (identified >= 0)
            ::close(identified);
        api.CloseServer();
        RunCommand("rm -rf '" + stateBase + "'");
        ::unsetenv("PELORUS_STATE_DIR");
    }

    std::map<std::string, std::string> Peer(const std::string& arguments)
    {
        return KeyValues(RunCommand(std::string("/usr/bin/python3 ") + LUMARO_SOURCE_DIR
                                  + "/tests/peers/airplay_pairing_sender.py " + arguments + " --port "
                                  + std::to_string(port)));
    }

    // Keeps a socket from 127.0.0.1 that joined as `deviceId`, so the Python
    // peer's sockets belong to a known sender.
    RecordingConnection* Identify(const std::string& deviceId)
    {
        identified = ConnectFrom("127.0.0.1", port);
        EXPECT_GE(identified, 0);
        EXPECT_TRUE(SendText(identified, "GET /test-identify/" + deviceId
                                             + " HTTP/1.1\r\nX-Apple-Client-Name: Phone\r\n\r\n"));
        EXPECT_EQ(ReadHead(identified).rfind("HTTP/1.1 200 OK", 0), 0u);
        return host.ConnectionOf(deviceId);
    }

    // PIN mode with a joined sender at 127.0.0.1 and, when given, its PIN.
    RecordingConnection* WithPin(const char* pin)
    {
        EXPECT_EQ(api.SetPasswordType(ENUM_INTERFACE_PASSWORD_PIN), 0);
        RecordingConnection* phone = Identify("pin-dev");
        if (pin)
            EXPECT_EQ(api.SetPassword(pin, "pin-dev"), 0);
        return phone;
    }

    std::string stateBase;
    RecordingHost host;
    PelorusApi api;
    int port = 0;
    int identified = -1;
};

TEST_F(AirplayPairingTest, SenderCompletesPairSetupAndPairVerifyWithTheIdentityKey)
{
    auto r = Peer("pair");
    EXPECT_EQ(r["setup_status"], "200");
    EXPECT_EQ(r["verify1_status"], "200");
    EXPECT_EQ(r["verify1_length"], "96");
    EXPECT_EQ(r["receiver_signature"], "valid");
    EXPECT_EQ(r["verify2_status"], "200");
    EXPECT_EQ(r["verify2_has_length"], "False");
    EXPECT_EQ(r["verify2_length"], "0");

    // The announced key is the identity key, and it is the same on every
    // connection and after a restart.
    PairingContext context;
    context.Init();
    char text[65] = {};
    ASSERT_EQ(context.PublicKeyText(text), 0);
    EXPECT_EQ(r["setup_pk"], Lower(text));
    api.CloseServer();
    port = StartServer(api, &host);
    ASSERT_GT(port, 0);
    EXPECT_EQ(Peer("pair")["setup_pk"], r["setup_pk"]);
}

TEST_F(AirplayPairingTest, CorruptedSenderSignatureIsRefusedWithAnErrorStatus)
{
    CapturedLog log;
    auto r = Peer("pair --corrupt");
    const std::string text = log.Text();
    EXPECT_EQ(r["receiver_signature"], "valid");
    EXPECT_EQ(r["verify2_status"], "470");
    EXPECT_NE(text.find("Pair Verify failed: -1"), std::string::npos) << text;
}

TEST_F(AirplayPairingTest, MalformedPairingBodiesAreRefused)
{
    const int s = ConnectFrom("127.0.0.1", port);
    ASSERT_GE(s, 0);
    struct Case {
        const char* target;
        std::string body;
    };
    const Case cases[] = {
        {"/pair-setup", std::string(31, 'a')},
        {"/pair-setup", std::string(33, 'a')},
        {"/pair-verify", std::string(3, '\x01')},
        {"/pair-verify", std::string("\x01\0\0\0", 4) + std::string(63, 'a')},
        // Message 2 before any message 1.
        {"/pair-verify", std::string(4, '\0') + std::string(63, 'a')},
        // A sender key of small order gives no shared secret.
        {"/pair-verify", std::string("\x01\0\0\0", 4) + std::string(64, '\0')},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SendText(s, std::string("POST ") + c.target + " RTSP/1.0\r\nCSeq: 7\r\nContent-Length: "
                                    + std::to_string(c.body.size()) + "\r\n\r\n" + c.body));
        const std::string head = ReadHead(s);
        EXPECT_EQ(head.rfind("RTSP/1.0 470 ", 0), 0u) << c.target << " " << c.body.size() << ": " << head;
        EXPECT_NE(head.find("CSeq: 7\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("Content-Length: 0\r\n"), std::string::npos) << head;
    }
    ASSERT_TRUE(SendText(s, "POST /pair-pin-start RTSP/1.0\r\nCSeq: 8\r\nContent-Length: 3\r\n\r\nabc"));
    EXPECT_EQ(ReadHead(s), "RTSP/1.0 200 OK\r\nCSeq: 8\r\nContent-Length: 0\r\n\r\n");
    ::close(s);
}

TEST_F(AirplayPairingTest, PinPairingWithTheRightPinExchangesKeysAndLeaksNothing)
{
    ASSERT_NE(WithPin("739162"), nullptr);
    CapturedLog log;
    auto r = Peer("pin --pin 739162");
    auto verify = Peer("pair --corrupt");
    const std::string text = Lower(log.Text());
    EXPECT_EQ(r["step1_status"], "200");
    EXPECT_EQ(r["step1_length"], "342");
    EXPECT_EQ(r["step2_status"], "200");
    EXPECT_EQ(r["step2_length"], "75");
    EXPECT_EQ(r["server_proof"], "valid");
    EXPECT_EQ(r["step3_status"], "200");
    EXPECT_EQ(r["step3_length"], "116");
    EXPECT_EQ(r["step3_pk"], verify["setup_pk"]);

    // The log of the whole exchange holds none of the secrets.
    const std::string seed = Lower(PelorusStateValue("seed", "missing"));
    ASSERT_EQ(seed.size(), 64u);
    EXPECT_NE(text.find("pair verify failed: -1"), std::string::npos);
    for (const std::string& secret : {std::string("739162"), seed, r["session_key"], verify["shared_secret"]}) {
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST_F(AirplayPairingTest, ShortProofIsAcceptedWithItsShortServerProof)
{
    ASSERT_NE(WithPin("2468"), nullptr);
    auto r = Peer("pin --pin 2468 --short-proof");
    EXPECT_EQ(r["step2_status"], "200");
    EXPECT_EQ(r["server_proof"], "valid");
    EXPECT_EQ(r["step3_status"], "200");
}

TEST_F(AirplayPairingTest, WrongPinsAreRefusedAndSpendTheAttemptBudget)
{
    RecordingConnection* phone = WithPin(nullptr);
    ASSERT_NE(phone, nullptr);

    // No PIN yet: refused, and the host is asked for one.
    auto r = Peer("pin --pin 1111");
    EXPECT_EQ(r["step1_status"], "401");
    EXPECT_EQ(phone->passwordRequests, 1);
    // A proof without its first step is refused as well.
    EXPECT_EQ(Peer("pin --pin 1111 --skip-step1")["step2_status"], "401");

    ASSERT_EQ(api.SetPassword("1234", "pin-dev"), 0);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // The first time the sender goes on to the key exchange regardless.
        r = Peer(attempt == 1 ? "pin --pin 9999 --always-step3" : "pin --pin 9999");
        EXPECT_EQ(r["step1_status"], "200") << attempt;
        EXPECT_EQ(r["step2_status"], "401") << attempt;
        EXPECT_EQ(r["step3_status"], attempt == 1 ? "401" : "") << attempt;
    }
    // The budget is spent: even the right PIN no longer works, and the host
    // is asked for a new one.
    EXPECT_TRUE(WaitFor([&] { return phone->passwordRequests == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(Peer("pin --pin 1234")["step1_status"], "401");
}

TEST_F(AirplayPairingTest, WrongProofsAgainstAFixedPasswordWaitAndSpendTheSendersBudget)
{
    RzPelorusServer::GetInstance()->refusalDelayMs = 1000;
    ASSERT_EQ(api.SetPasswordType(ENUM_INTERFACE_PASSWORD_FIXED), 0);
    ASSERT_EQ(api.SetPassword("sesame", ""), 0);
    ASSERT_NE(Identify("fixed-dev"), nullptr);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        const auto r = Peer("pin --pin guess" + std::to_string(attempt));
        EXPECT_EQ(r.count("step2_status") ? r.at("step2_status") : "", "401") << attempt;
        // Like a wrong Digest answer: the refusal waits its second.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << attempt;
    }
    EXPECT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(host.mutex);
            return host.unauthorized.size() == 5u;
        },
        std::chrono::seconds(5)));
    // The budget is spent: the right password no longer opens anything ...
    EXPECT_EQ(Peer("pin --pin sesame")["step1_status"], "401");
    // ... until the host sets it again.
    ASSERT_EQ(api.SetPassword("sesame", ""), 0);
    EXPECT_EQ(Peer("pin --pin sesame")["step2_status"], "200");
}
