// Test doubles and helpers for the AirPlay library's server tests: a host that
// records its callbacks, a key-exchange component with known keys, free ports
// and the Python sender peer.
#pragma once

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <sstream>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/airplay/PelorusKeyExchange.h"
#include "libs/airplay/PelorusRequest.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/airplay/public/PelorusApi.h"
#include "libs/airplay/public/PelorusInterface.h"
#include "tests/support/keyvalues.h"
#include "tests/support/runcommand.h"

namespace airplaytest {

using namespace orvanti::pelorus::sdk;

class RecordingConnection : public PelorusConnectionInterface {
public:
    explicit RecordingConnection(std::string id)
        : deviceId(std::move(id))
    {
    }
    void CBInitVideo(bool, PelorusInterfaceVideoDataType_, int, int) override {}
    void CBInitAudio(bool, PelorusInterfaceAudioDataType_, int, int, int, int) override {}
    void CBDeInitVideo(bool, PelorusInterfaceVideoDataType_) override {}
    void CBDeInitAudio(bool, PelorusInterfaceAudioDataType_) override {}
    int CBAllocateVideo(const CBVideoDataStruct_, int, std::vector<PelorusFrameBuffer*>&) override { return 0; }
    int CBAllocateAudio(const CBAudioDataStruct_, int, std::vector<PelorusFrameBuffer*>&) override { return 0; }
    int CBReceiveVideo(PelorusFrameBuffer*, bool) override { return 0; }
    int CBReceiveAudio(PelorusFrameBuffer*, bool) override { return 0; }
    void CBFreeVideo(std::vector<PelorusFrameBuffer*>&) override {}
    void CBFreeAudio(std::vector<PelorusFrameBuffer*>&) override {}
    void CBSetVolumeLevel(float volume) override { lastVolume = volume; }
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(PelorusIntefaceNotifyType_) override {}
    void CBPasswordRequested() override { ++passwordRequests; }
    double CBGetCurrentPlaybackTime() override { return 0.0; }

    const std::string deviceId;
    std::atomic<int> passwordRequests{0};
    std::atomic<float> lastVolume{-1.0f};
};

// Joins every sender (unless told to refuse) and keeps the connection objects
// until the test ends, so drops can be checked after the fact.
class RecordingHost : public PelorusInterface {
public:
    PelorusConnectionInterface* CBClientJoin(const std::string& deviceId, const std::wstring& name,
                                             const std::string& ip, const std::string& model) override
    {
        (void)model;
        std::lock_guard<std::mutex> lock(mutex);
        joins.push_back({deviceId, name, ip});
        if (refuseJoins)
            return nullptr;
        connections.push_back(makeConnection ? makeConnection(deviceId) : std::make_unique<RecordingConnection>(deviceId));
        return connections.back().get();
    }
    void CBClientDrop(PelorusConnectionInterface* connection) override
    {
        if (onDrop)
            onDrop(connection);
        std::lock_guard<std::mutex> lock(mutex);
        drops.push_back(static_cast<RecordingConnection*>(connection)->deviceId);
    }
    void CBUnAuthorizedClient(const std::string& deviceId, const std::wstring&, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        unauthorized.push_back(deviceId);
    }

    struct Join {
        std::string deviceId;
        std::wstring name;
        std::string ip;
    };
    std::mutex mutex;
    std::vector<Join> joins;
    std::vector<std::string> drops;
    std::vector<std::string> unauthorized;
    std::vector<std::unique_ptr<RecordingConnection>> connections;
    std::atomic<bool> refuseJoins{false};
    // Called first at each drop (set before the server starts).
    std::function<void(PelorusConnectionInterface*)> onDrop;
    // Makes the connection objects of joins; plain recorders when empty.
    std::function<std::unique_ptr<RecordingConnection>(const std::string&)> makeConnection;

    // The latest connection object given out for the device id.
    RecordingConnection* ConnectionOf(const std::string& deviceId)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto c = connections.rbegin(); c != connections.rend(); ++c) {
            if ((*c)->deviceId == deviceId)
                return c->get();
        }
        return nullptr;
    }
    size_t JoinCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return joins.size();
    }
    std::vector<std::string> Drops()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return drops;
    }
};

// Known control-channel keys, handed over on "/test-keys". "/test-echo"
// answers with the body's length and MD5; "/test-identify/<id>" gives the
// sender a device id and joins it, as the session set-up will.
struct TestKeys {
    static std::array<uint8_t, 16> Bytes(uint8_t first)
    {
        std::array<uint8_t, 16> b{};
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(first + i);
        return b;
    }
    std::array<uint8_t, 16> readKey = Bytes(0x10);
    std::array<uint8_t, 16> readIv = Bytes(0x30);
    std::array<uint8_t, 16> writeKey = Bytes(0x50);
    std::array<uint8_t, 16> writeIv = Bytes(0x70);
    // K0 of every stream key: what the proprietary exchange would yield.
    std::array<uint8_t, 16> streamK0 = Bytes(0x90);
};

inline std::string Hex(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

inline std::string Hex(const std::string& text)
{
    return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

class TestKeyExchange : public PelorusKeyExchange {
public:
    explicit TestKeyExchange(TestKeys k)
        : keys(k)
    {
    }
    bool OwnsTarget(const char* target) const override
    {
        return std::strncmp(target, "/test-", 6) == 0;
    }
    int HandleRequest(SubConnectionParam& stream, const PelorusRequest& request) override
    {
        const char* protocol = request.protocol.c_str();
        if (request.target == "/test-keys") {
            // The answer still goes out plain: the keys apply from the next frame.
            stream.SendAnswer(request, "%s 200 OK\r\n%sContent-Length: 0\r\n\r\n", protocol, request.cseqEcho.c_str());
            stream.SetControlKeys(keys.readKey.data(), keys.readIv.data(), keys.writeKey.data(), keys.writeIv.data());
            return 0;
        }
        if (request.target.rfind("/test-identify/", 0) == 0) {
            stream.Connection()->SetDeviceId(request.target.substr(15));
            const int joined = stream.Connection()->Join(&stream);
            stream.SendAnswer(request, "%s %s\r\n%sContent-Length: 0\r\n\r\n", protocol,
                              joined == 0 && stream.Connection()->Joined() ? "200 OK" : "500 Internal Server Error",
                              request.cseqEcho.c_str());
            return joined;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(request.body.data(), request.body.size(), digest, &size, EVP_md5(), nullptr);
        stream.SendAnswer(request, "%s 200 OK\r\n%sX-Body-Length: %zu\r\nX-Body-MD5: %s\r\nContent-Length: 0\r\n\r\n",
                          protocol, request.cseqEcho.c_str(), request.body.size(), Hex(digest, size).c_str());
        return 0;
    }
    bool StreamKey(SubConnectionParam&, const uint8_t*, size_t length, uint8_t key[16]) override
    {
        if (length != 72)
            return false;
        std::memcpy(key, keys.streamK0.data(), 16);
        return true;
    }
    void ReleaseSession(SubConnectionParam&) override {}

    TestKeys keys;
};

// A port nothing listens on right now.
inline int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t length = sizeof(a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// Starts the server on free ports with a short refusal delay; its main port,
// or -1.
inline int StartServer(PelorusApi& api, PelorusInterface* host)
{
    RzPelorusServer* server = RzPelorusServer::GetInstance();
    server->mainPort = FreePort();
    server->secondPort = FreePort();
    server->refusalDelayMs = 100;
    return api.Init(host, "Room", 1, 0) == 0 ? server->mainPort.load() : -1;
}

using lumaro_test::RunCommand;

// Reads a started command's output to its end, then waits for it.
inline std::string Finish(FILE* p)
{
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    ::pclose(p);
    return out;
}

using testsupport::KeyValues;

inline std::string PeerCommand(const std::string& arguments)
{
    return std::string("/usr/bin/python3 ") + LUMARO_SOURCE_DIR + "/tests/peers/airplay_sender.py " + arguments;
}

// Waits until `condition` holds or `limit` passes; the result of the last test.
template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// A plain blocking client socket from `source`.
inline int ConnectFrom(const char* source, int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
        ::close(s);
        return -1;
    }
    timeval timeout{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return s;
}

// Reads one answer head (through the blank line); empty when the socket closed.
inline std::string ReadHead(int s)
{
    std::string head;
    char c;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (::recv(s, &c, 1, 0) != 1)
            return std::string();
        head += c;
    }
    return head;
}

inline bool SendText(int s, const std::string& text)
{
    return ::send(s, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

} // namespace airplaytest
