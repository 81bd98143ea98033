// The receiver's listening side, one per process: two listening TCP sockets,
// the accept thread, the senders' connections (one per IPv4 address), the
// receiver identity and the password state.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>

#include "libs/airplay/PelorusAdvertiseService.h"
#include "libs/airplay/PelorusAdvertisement.h"
#include "libs/airplay/PelorusRequest.h"
#include "libs/airplay/RzPelorusMdnsAdvertiser.h"
#include "libs/airplay/public/PelorusInterface.h"
#include "libs/runtime/thread.h"

namespace orvanti::pelorus::sdk {

class RzPelorusConnection;
class SubConnectionParam;

class RzPelorusServer {
public:
    // The process-wide server, created when there is none.
    static RzPelorusServer* GetInstance();
    // The process-wide server, or null; never creates one.
    static RzPelorusServer* Existing();

    RzPelorusServer();
    ~RzPelorusServer();
    RzPelorusServer(const RzPelorusServer&) = delete;
    RzPelorusServer& operator=(const RzPelorusServer&) = delete;

    // Opens both listeners (each port raised by one while it cannot be opened)
    // and starts the accept thread; a second Start drops everything first.
    int Start(PelorusInterface* host, bool ownResponder);
    // Closes the listeners, ends the accept thread and destroys every connection.
    int StopListening();
    // StopListening and forget the process-wide pointer; the caller deletes.
    void Close();
    int CreateTCPSocket(int port);
    // The accept thread's body.
    void Server_proccess();

    // Ends the one connection the host knows by `clientId`.
    int RemoveClient(const std::string& clientId);
    // `deviceId` if no other live connection's client id is that, else it
    // with the lowest free serial ("#2" on); empty when `caller` is stopped.
    std::string UniqueClientId(const std::string& deviceId, const RzPelorusConnection* joining,
                               SubConnectionParam* caller);
    void SetPassword(const std::string& password, const std::string& deviceId);
    // 0 and 2 also clear the stored password.
    void SetPasswordType(int type);
    int PasswordType() const { return passwordType_.load(); }
    // PIN attempt bookkeeping (password type 2 only). `caller` is the socket
    // whose request was judged.
    void ReportAuthorization(bool accepted, const std::string& deviceId, SubConnectionParam* caller);
    int GetMirroringQuality() const { return mirroringQuality.load(); }

    // Held by the request handlers around the shared property-list reader.
    std::mutex& ServerLock() { return serverLock_; }

    std::string DeviceIdText() const { return deviceIdText_; }
    const uint8_t* DeviceIdBytes() const { return deviceId_; }
    // Number of connections and of the sockets of the connection of `address`
    // (dotted text); -1 when it has none.
    size_t ConnectionCount();
    int SocketCount(const std::string& address);
    // Runs `f` on the connection of `address` under the connections lock; false
    // when there is none.
    bool WithConnection(const std::string& address, const std::function<void(RzPelorusConnection&)>& f);

    // Settings, written by the host and read by the other threads.
    std::atomic<int> mainPort{7000};
    std::atomic<int> secondPort{29053};
    std::atomic<uint32_t> maxConnections{10};
    std::atomic<int> mirroringQuality{1};
    std::atomic<int> disconnectThreshold{30}; // seconds
    std::atomic<int> mediaBandwidth{3};       // Mbit/s
    std::atomic<uint8_t> featureSet{1};
    std::atomic<bool> ownResponder{false};
    std::atomic<bool> broadcastStopped{false};
    // Limits on what senders can make the receiver hold.
    std::atomic<int> maxSocketsPerConnection{16};
    std::atomic<int> silentSocketGraceMs{5000}; // before a lone silent socket is dropped
    std::atomic<int> refusalDelayMs{1000};      // before answering wrong credentials
    std::atomic<int> bodyWaitMs{10000};         // for the rest of a request body
    std::atomic<int64_t> pinLifetimeMs{45000};
    std::atomic<int> maxPinAttempts{5};
    std::atomic<int> advertiseRenewalMs{20000}; // the advertisement is renewed after more than this
    PelorusFramingLimits framingLimits;

    // Registers both services anew under `name` (cut to 259 bytes) through the
    // back-end chosen at Start; 0, or -1 with a log line. StopBroadcast
    // withdraws them and stops the renewal until ResumeBroadcast.
    int Advertise(const char* name);
    int StopBroadcast();
    int ResumeBroadcast();
    std::string ReceiverName();
    PelorusTxtSet AirplayTxtSet();
    PelorusTxtSet RaopTxtSet();

    PelorusInterface* Host() const { return host_.load(); }
    // Locks the connections from a receive thread: gives up (false) when the
    // thread's own socket is being stopped, whose destroyer may hold the lock.
    [[nodiscard]] bool LockConnectionsFrom(SubConnectionParam* caller, std::unique_lock<std::mutex>& lock);

private:
    struct PinRecord {
        std::string pin;
        std::chrono::steady_clock::time_point set;
        int attempts = 0;
    };

    // The accept loop's share of the advertisement: the sockets of the DNS-SD
    // registrations to watch (written to `fds`, their number returned), their
    // replies, and the renewal every 20-odd seconds.
    nfds_t AdvertisementSockets(pollfd* fds);
    void ProcessAdvertisement(const pollfd* fds, nfds_t count);
    void RenewAdvertisement();
    // Under the advertisement lock: nothing stays registered or announced.
    void WithdrawLocked();
    void CleanUpConnections(std::vector<RzPelorusConnection*>& ended);
    void PlaceSocket(int socket, const sockaddr_in& peer);
    void SetPasswordLocked(const std::string& password, const std::string& deviceId);
    void SettlePassword(RzPelorusConnection* connection, const std::string& address);
    bool PinCounts(const PinRecord& record) const;
    // Takes the connection out of the list; the caller deletes it with
    // DestroyConnections once the lock is released: a teardown joins its
    // players, which may wait for a slow media server.
    void DetachConnectionLocked(RzPelorusConnection* connection, std::vector<RzPelorusConnection*>& ended);
    // Under no lock of this server.
    void DestroyConnections(std::vector<RzPelorusConnection*>& ended);
    // Every connection, as above.
    void DestroyAllConnections();
    static void DeleteSocket(RzPelorusConnection* connection, SubConnectionParam* stream);
    // Client ids of detached connections not yet deleted (their drops still
    // to come): no newcomer takes them. Under connectionsLock_.
    std::vector<std::string> endingClientIds_;

    std::atomic<PelorusInterface*> host_{nullptr};
    int mainListener_ = -1;
    int secondListener_ = -1;
    ThreadHandle* acceptThread_ = nullptr;
    std::atomic<bool> stopFlag_{false};
    std::mutex startLock_;
    std::condition_variable startSignal_;
    bool started_ = false;

    GuardedPtrList connections_; // RzPelorusConnection pointers, owned here
    std::mutex connectionsLock_;
    std::mutex stateLock_;
    std::mutex serverLock_;

    uint8_t deviceId_[6] = {};
    std::string deviceIdText_;

    std::mutex passwordLock_;
    std::string password_;
    std::atomic<int> passwordType_{0};
    std::map<std::string, PinRecord> pins_; // by the sender's IPv4 address text

    std::mutex advertiseLock_;
    std::string receiverName_;
    bool advertised_ = false;
    bool txtBuilt_ = false;
    PelorusTxtSet airplayTxt_;
    PelorusTxtSet raopTxt_;
    std::chrono::steady_clock::time_point renewalPoint_{};
    PelorusAdvertiseService bonjour_;
    RzPelorusMdnsAdvertiseService responder_;

    friend class SubConnectionParam;
};

} // namespace orvanti::pelorus::sdk
