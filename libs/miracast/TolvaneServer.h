// The process's Miracast receiver: the sink control that makes it visible to
// sources, one connection per announced source, the connection limit and the
// watchdog that restarts the sink once it has gone idle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/miracast/TolvaneSettings.h"
#include "libs/miracast/TolvaneSinkControl.h"
#include "libs/miracast/public/TolvaneInterface.h"
#include "libs/runtime/thread.h"

namespace orvanti::tolvane::sdk {

class TolvaneConnection;

class TolvaneServer : public TolvaneSinkEvents {
public:
    // Sink states.
    static constexpr int kStatePaired = 0;
    static constexpr int kStateSession = 1;
    static constexpr int kStateIdle = 2;
    static constexpr int kStateStarted = 4;
    static constexpr int kDefaultConnectionLimit = 10;
    static constexpr int kWatchdogMs = 2000;

    // The process's server, created on first call.
    static TolvaneServer* GetInstance();
    // The process's server, or null.
    static TolvaneServer* Existing();
    // Process-wide; reset to the default whenever a server is created.
    static std::atomic<int> connectionLimit;

    ~TolvaneServer();
    TolvaneServer(const TolvaneServer&) = delete;
    TolvaneServer& operator=(const TolvaneServer&) = delete;

    // Reads the settings from the state file.
    void LoadSettings();
    // 0, or -1 when the sink cannot start (logged).
    int StartServer(TolvaneInterface* host);
    // Ends every connection and stops the sink and the watchdog; 0.
    int StopServer();
    // Stop and start again with the stored host interface.
    int Restart();

    int RemoveClient(const std::string& deviceId);
    int PacketStatistics(const std::string& deviceId, int64_t* received, int64_t* lost);

    void SetIdentity(const std::string& name, const std::string& address, int mode);
    bool Started();
    std::string ReceiverName();
    void SetQuality(int quality) { quality_ = quality; }
    void SetPasswordType(int type) { passwordType_ = type; }
    int PasswordType() const { return passwordType_; }
    void SetDhcp(const std::string& address, const std::string& start, const std::string& end);
    int SinkState() const { return sinkState_; }
    size_t ConnectionCount();
    const TolvaneSettings& Settings() const { return settings_; }

    void SessionConnected(const TolvaneSessionAnnouncement& announcement) override;
    void SessionEnded(const TolvaneDeviceAddress& device) override;
    bool SessionRunning(const TolvaneDeviceAddress& device) override;

private:
    TolvaneServer();
    static bool Watch(void* self);
    void StartWatchdog();
    void StopWatchdog();
    TolvaneConnection* FindLocked(const std::string& deviceId);
    // The sink's events, in their order, on the watchdog's thread: creating
    // and destroying connections joins threads, which the sink's own thread
    // must not wait for.
    void Connect(const TolvaneSessionAnnouncement& announcement);
    void End(const TolvaneDeviceAddress& device);
    // Takes the connections whose session has ended out of the list and
    // destroys them, so the host drops them; with listChangeMutex_ held.
    void ReapFinishedLocked();

    std::mutex identityMutex_;
    std::string name_;
    std::string address_;
    int mode_ = 0;
    std::string dhcpAddress_, dhcpStart_, dhcpEnd_;
    std::atomic<int> quality_{1};
    std::atomic<int> passwordType_{0};
    TolvaneSettings settings_;
    std::atomic<TolvaneInterface*> host_{nullptr};

    // Order: listChangeMutex_, then listMutex_.
    std::mutex listChangeMutex_;
    std::mutex listMutex_;
    std::vector<TolvaneConnection*> connections_;
    bool limitLogged_ = false;

    std::mutex sinkMutex_;
    std::unique_ptr<TolvaneSinkControl> sink_;
    std::atomic<int> sinkState_{kStateIdle};

    struct SinkEvent {
        bool connected = false;
        TolvaneSessionAnnouncement announcement; // connected
        TolvaneDeviceAddress device{};           // ended
    };
    std::mutex watchdogMutex_;
    std::condition_variable watchdogWake_;
    std::deque<SinkEvent> events_; // under watchdogMutex_
    int64_t lastWatchMs_ = 0;      // watchdog thread only
    std::unique_ptr<TolvaneThread> watchdog_;
};

} // namespace orvanti::tolvane::sdk
