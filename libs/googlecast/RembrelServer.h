// The library's single server: the receiver's Cast identity, the Cast
// listener (port 8009 or the next free one), the device-description
// responder on port 1400, the senders' connections and the DNS-SD
// advertisement, renewed every 20 seconds.
// Threads: the host's control thread (Start, Stop, RemoveClient, advertising,
// destruction); the server thread (accept, reap, renew, DNS-SD replies); one
// web thread per description request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "libs/googlecast/RembrelAdvertiseService.h"
#include "libs/googlecast/RembrelCredentials.h"
#include "libs/googlecast/public/RembrelInterface.h"
#include "libs/runtime/thread.h"

namespace orvanti::rembrel::sdk {

class RembrelConnection;

class RembrelServer {
public:
    static constexpr int kCastPort = 8009;
    static constexpr int kPortAttempts = 1000;
    static constexpr int64_t kAdvertiseIntervalSeconds = 20;
    static constexpr size_t kReceiverNameLimit = 259;
    // A TXT string holds 255 bytes, "fn=" included.
    static constexpr size_t kTxtNameLimit = 252;

    // One request on the description port; its thread answers once.
    class GoogleWebSocket {
    public:
        GoogleWebSocket(RembrelServer* server, int socket);
        // Stops the thread, then shuts the socket down and closes it.
        ~GoogleWebSocket();
        GoogleWebSocket(const GoogleWebSocket&) = delete;
        GoogleWebSocket& operator=(const GoogleWebSocket&) = delete;

        // A request that has not arrived this long after the accept is dropped.
        static constexpr int64_t kRequestLimitNs = 5'000'000'000LL;

        [[nodiscard]] bool Start();
        bool Finished() const { return finished_.load(); }
        // Ends the request from another thread; from then on it does not count against the cap.
        void Evict();
        bool Evicted() const { return evicted_.load(); }
        static bool web_proccess(void* webSocket);

    private:
        RembrelServer* server_;
        int socket_;
        std::atomic<bool> finished_{false};
        std::atomic<bool> evicted_{false};
        RembrelThread thread_; // "Orvanti Rembrel Web Thread"
    };

    // The singleton, made on first use.
    static RembrelServer* GetInstance();
    // The singleton, or null when there is none.
    static RembrelServer* Existing();
    // Stops everything, withdraws the advertisement and clears the singleton.
    ~RembrelServer();
    RembrelServer(const RembrelServer&) = delete;
    RembrelServer& operator=(const RembrelServer&) = delete;

    // Stops a previous run, reads the settings, listens and starts the server
    // thread; returns once it accepts. 0, or -1 when no Cast port was free.
    int Start(RembrelInterface* host);
    // Destroys every connection and stops the server thread; returns 0.
    int Stop();
    // 0 when the connection of `clientId` was removed, -1 when none has it.
    int RemoveClient(const std::string& clientId);
    // (Re-)registers the service under `name`; 0, or -1 (logged).
    int StartAdvertising(const char* name);
    // Withdraws the registration and keeps the renewal off.
    int StopBroadcast();

    std::map<std::string, std::string> TxtSnapshot();
    std::string ReceiverName();
    int Port() const { return port_.load(); }
    const std::string& DeviceId() const { return deviceId_; }

    // The streaming port counter: starts at, and is reset to, this value
    // whenever the server holds no connection.
    static constexpr int kStreamingPortBase = 54026;
    // The counter never passes this: it wraps back to kStreamingPortBase + 2.
    static constexpr int kStreamingPortLast = 65534;
    // Adds 2 to the process-wide counter and returns the new value.
    static int NextStreamingPort();
    // The IPv4 address text of the host's name; false when it has none.
    static bool GetLocalHostAddress(std::string* address);

    // A listening IPv4 socket on every local address; -1 (logged) on failure.
    static int CreateTCPSocket(int port);

    // Server thread body; returns false.
    static bool Server_proccess(void* server);

private:
    RembrelServer();
    void Run();
    // The 20-second renewal, unless StopBroadcast turned it off.
    void RenewAdvertising();
    // StartAdvertising with advertiseLock_ held.
    int AdvertiseLocked(const char* name);
    void Reap();
    // Hands a connection taken out of the list to the reaper thread, which
    // deletes it: that joins its threads and waits for the host's drop.
    void Bury(RembrelConnection* connection);
    static bool reaper_process(void* server);
    // Evicts the sender that has been longest without streaming; false when all stream.
    bool EvictIdlestSender();
    void Accept(int listener);
    void AcceptWebRequest();
    void CloseAll();

    std::string deviceId_;
    uint8_t deviceAddress_[6] = {};

    std::mutex txtLock_; // the TXT map and the name
    std::map<std::string, std::string> txt_;
    std::string name_;

    std::mutex advertiseLock_;
    RembrelAdvertiseService advertiser_;
    std::atomic<bool> broadcastStopped_{false};

    RembrelInterface* host_ = nullptr;
    RembrelSettings settings_;
    std::atomic<int> port_{kCastPort};
    int castListener_ = -1;
    int webListener_ = -1;

    std::mutex reapLock_; // held across a whole pass over the connections
    std::mutex listLock_;
    std::vector<RembrelConnection*> connections_; // owned
    bool senderCapLogged_ = false;
    bool subConnectionCapLogged_ = false;

    std::mutex buryLock_;
    std::condition_variable buryWake_;
    std::vector<RembrelConnection*> buried_; // owned, deleted in order
    bool buryStop_ = false;
    RembrelThread reaper_; // "Orvanti Rembrel Reaper Thread"

    std::mutex webLock_;
    std::vector<GoogleWebSocket*> webSockets_; // owned
    bool webCapLogged_ = false;

    std::mutex startLock_;
    std::condition_variable started_;
    bool running_ = false;
    RembrelThread thread_; // "Orvanti Rembrel Server Thread"; its stop flag ends the loop
};

} // namespace orvanti::rembrel::sdk
