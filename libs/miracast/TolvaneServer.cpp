/*
 * Keeps the list of sessions and the watchdog thread that works on it. SessionConnected and
 * SessionEnded queue an event under watchdogMutex_ and wake Watch, which passes the queue in order
 * to Connect and End and then reaps finished sessions. listChangeMutex_ is held across a change
 * and the deletes that follow; listMutex_ covers just the moment the vector is read or edited, so
 * ConnectionCount and SessionRunning do not wait for a teardown. When the last connection goes,
 * sinkState_ turns idle and Watch restarts the sink. StartServer uses the name and settings as
 * they stand, so SetIdentity and LoadSettings belong before it.
 */
#include "libs/miracast/TolvaneServer.h"

#include <algorithm>
#include <chrono>

#include "libs/miracast/TolvaneConnection.h"
#include "libs/miracast/TolvaneMiceSink.h"
#include "libs/runtime/log.h"

namespace orvanti::tolvane::sdk {

namespace {

std::mutex instanceMutex;
TolvaneServer* instance = nullptr;

} // namespace

std::atomic<int> TolvaneServer::connectionLimit{TolvaneServer::kDefaultConnectionLimit};

TolvaneServer* TolvaneServer::GetInstance()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (!instance)
        instance = new TolvaneServer();
    return instance;
}

TolvaneServer* TolvaneServer::Existing()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    return instance;
}

TolvaneServer::TolvaneServer()
{
    // The limit is static and outlives a server, so a value set before the first GetInstance is
    // overwritten here.
    connectionLimit = kDefaultConnectionLimit;
}

TolvaneServer::~TolvaneServer()
{
    // Runs without instanceMutex held, since it joins the watchdog and destroys connections. Once
    // the pointer is cleared below, the next GetInstance builds a new server.
    StopServer();
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (instance == this)
        instance = nullptr;
}

void TolvaneServer::LoadSettings()
{
    // StartServer reads the port and container id under the same mutex and hands them to a new
    // sink, so a reload reaches the sink at the next start.
    std::lock_guard<std::mutex> lock(sinkMutex_);
    settings_ = TolvaneSettings::Load();
}

void TolvaneServer::SetIdentity(const std::string& name, const std::string& address, int mode)
{
    std::lock_guard<std::mutex> lock(identityMutex_);
    name_ = name;
    address_ = address;
    mode_ = mode;
}

// Judged by the name alone, not by sinkState_: an empty name reads as not started.
bool TolvaneServer::Started()
{
    std::lock_guard<std::mutex> lock(identityMutex_);
    return !name_.empty();
}

std::string TolvaneServer::ReceiverName()
{
    std::lock_guard<std::mutex> lock(identityMutex_);
    return name_;
}

void TolvaneServer::SetDhcp(const std::string& address, const std::string& start, const std::string& end)
{
    std::lock_guard<std::mutex> lock(identityMutex_);
    dhcpAddress_ = address;
    dhcpStart_ = start;
    dhcpEnd_ = end;
}

int TolvaneServer::StartServer(TolvaneInterface* host)
{
    host_ = host;
    {
        std::lock_guard<std::mutex> lock(sinkMutex_);
        sink_ = std::make_unique<TolvaneMiceSink>(this, settings_.listenPort, settings_.containerId);
        if (sink_->Start(ReceiverName()) != 0) {
            MF_LOG() << "WFDDisplay Not Supported";
            sink_.reset();
            return -1;
        }
    }
    sinkState_ = kStateStarted;
    StartWatchdog();
    return 0;
}

int TolvaneServer::StopServer()
{
    // Comes first and with no mutex held: the watchdog may need sinkMutex_ or listChangeMutex_ to
    // finish its pass, so joining it under either could deadlock. Once it is gone, no queued event
    // can become a connection.
    StopWatchdog();
    {
        std::lock_guard<std::mutex> lock(sinkMutex_);
        if (sink_)
            sink_->Stop();
    }
    {
        // The connections they speak of end below.
        std::lock_guard<std::mutex> lock(watchdogMutex_);
        events_.clear();
    }
    std::lock_guard<std::mutex> change(listChangeMutex_);
    std::vector<TolvaneConnection*> ended;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        ended.swap(connections_);
    }
    for (TolvaneConnection* connection : ended)
        delete connection;
    sinkState_ = kStateIdle;
    TolvaneResetPortBase();
    return 0;
}

int TolvaneServer::Restart()
{
    StopServer();
    return StartServer(host_);
}

void TolvaneServer::StartWatchdog()
{
    if (watchdog_)
        return;
    // Stored before Start, because Watch reads watchdog_->stop from the new thread. A failed start
    // clears it again, so a later StartServer can retry.
    watchdog_ = std::make_unique<TolvaneThread>();
    watchdog_->run = &TolvaneServer::Watch;
    watchdog_->argument = this;
    watchdog_->name = "Orvanti Tolvane Watchdog Thread";
    if (!watchdog_->Start()) {
        MF_LOG() << "cannot start the watchdog";
        watchdog_.reset();
    }
}

void TolvaneServer::StopWatchdog()
{
    if (!watchdog_)
        return;
    {
        // Set under the mutex that Watch's wait checks it with; otherwise the flag could change
        // between that check and the sleep, and the wake-up would be lost until the timeout.
        std::lock_guard<std::mutex> lock(watchdogMutex_);
        watchdog_->stop = true;
    }
    watchdogWake_.notify_all();
    watchdog_->Join();
    watchdog_.reset();
}

bool TolvaneServer::Watch(void* self)
{
    // One pass: wait for an event, a stop or 2000 ms, handle what was queued, reap, then see to an
    // idle sink. lastWatchMs_ carries the period over from pass to pass.
    auto* server = static_cast<TolvaneServer*>(self);
    std::deque<SinkEvent> events;
    {
        std::unique_lock<std::mutex> lock(server->watchdogMutex_);
        server->watchdogWake_.wait_for(lock, std::chrono::milliseconds(kWatchdogMs), [server] {
            return server->watchdog_->stop.load() || !server->events_.empty();
        });
        if (server->watchdog_->stop)
            return false;
        // Taken out whole so Connect and End run without watchdogMutex_ and the sink can go on
        // queueing meanwhile.
        events.swap(server->events_);
    }
    for (const SinkEvent& event : events) {
        if (event.connected)
            server->Connect(event.announcement);
        else
            server->End(event.device);
    }
    {
        std::lock_guard<std::mutex> change(server->listChangeMutex_);
        server->ReapFinishedLocked();
    }
    // The idle sink is restarted on the watchdog's period, not on every event.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // For an event 500 ms after the last check, 500 < 2000 returns here, so a burst of events does
    // not restart the sink each time.
    if (now - server->lastWatchMs_ < kWatchdogMs)
        return true;
    server->lastWatchMs_ = now;
    if (server->sinkState_ != kStateIdle)
        return true;
    std::lock_guard<std::mutex> lock(server->sinkMutex_);
    if (!server->sink_)
        return true;
    // Sources still announcing, or announced a moment ago, keep their channel.
    if (server->sink_->Restart(server->ReceiverName()) == 0)
        server->sinkState_ = kStateStarted;
    return true;
}

// Takes listMutex_ itself, so the caller must not hold it: std::mutex is not recursive. The caller
// holds listChangeMutex_ instead, and the pointer stays valid for that long, since connections are
// deleted under that mutex.
TolvaneConnection* TolvaneServer::FindLocked(const std::string& deviceId)
{
    std::lock_guard<std::mutex> lock(listMutex_);
    for (TolvaneConnection* connection : connections_)
        if (connection->DeviceId() == deviceId)
            return connection;
    return nullptr;
}

void TolvaneServer::ReapFinishedLocked()
{
    std::vector<TolvaneConnection*> ended;
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->SessionFinished()) {
                ended.push_back(*it);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        empty = connections_.empty();
    }
    // A list that was empty all along must not count as gone idle, or Watch would restart a
    // freshly started sink every period.
    if (ended.empty())
        return;
    for (TolvaneConnection* connection : ended)
        delete connection;
    if (empty) {
        TolvaneResetPortBase();
        sinkState_ = kStateIdle;
    }
}

// Checks the queue, then the list, one lock after the other and without listChangeMutex_, so the
// sink's thread does not wait while a connection is torn down.
bool TolvaneServer::SessionRunning(const TolvaneDeviceAddress& device)
{
    {
        // Announced, its session not made yet.
        std::lock_guard<std::mutex> lock(watchdogMutex_);
        for (const SinkEvent& event : events_)
            if (event.connected && event.announcement.device == device)
                return true;
    }
    const std::string id = TolvaneDeviceId(device);
    std::lock_guard<std::mutex> lock(listMutex_);
    for (const TolvaneConnection* connection : connections_)
        if (connection->DeviceId() == id && !connection->SessionFinished())
            return true;
    return false;
}

size_t TolvaneServer::ConnectionCount()
{
    std::lock_guard<std::mutex> lock(listMutex_);
    return connections_.size();
}

void TolvaneServer::SessionConnected(const TolvaneSessionAnnouncement& announcement)
{
    {
        std::lock_guard<std::mutex> lock(watchdogMutex_);
        SinkEvent event;
        event.connected = true;
        event.announcement = announcement;
        events_.push_back(std::move(event));
    }
    watchdogWake_.notify_all();
}

void TolvaneServer::SessionEnded(const TolvaneDeviceAddress& device)
{
    {
        std::lock_guard<std::mutex> lock(watchdogMutex_);
        SinkEvent event;
        // connected keeps its default of false, which marks this event as an end.
        event.device = device;
        events_.push_back(std::move(event));
    }
    watchdogWake_.notify_all();
}

void TolvaneServer::Connect(const TolvaneSessionAnnouncement& announcement)
{
    // The order matters: reap, drop the device's old session, then count. At a limit of 10 with 10
    // running, a device that announces again frees its own place, the count is 9 and it is let in.
    std::lock_guard<std::mutex> change(listChangeMutex_);
    // Ended sessions hold no place: the limit counts running sessions only.
    ReapFinishedLocked();
    const std::string id = TolvaneDeviceId(announcement.device);
    // The device announced again on a new connection (it came back, or a
    // second process speaks for it): its old session gives way.
    if (TolvaneConnection* old = FindLocked(id)) {
        MF_LOG() << "a new announcement of " << id << " ends its running session";
        {
            std::lock_guard<std::mutex> lock(listMutex_);
            connections_.erase(std::find(connections_.begin(), connections_.end(), old));
        }
        delete old;
    }
    // A negative limit is raised to 0 before the cast; -1 as size_t would be a huge number and let
    // every source in.
    if (ConnectionCount() < static_cast<size_t>(std::max(0, connectionLimit.load()))) {
        limitLogged_ = false;
        // The connection gets a pointer to quality_, so it must not outlive the server; StopServer
        // in the destructor deletes those still listed.
        TolvaneSessionSettings settings{ReceiverName(), settings_.deviceUrl, &quality_};
        auto* connection = new TolvaneConnection(host_, announcement.device, announcement.friendlyName, settings);
        connection->StartSession(announcement.local, announcement.source, announcement.rtspPort);
        std::lock_guard<std::mutex> lock(listMutex_);
        connections_.push_back(connection);
    } else {
        if (!limitLogged_)
            MF_LOG() << "connection limit " << connectionLimit.load() << " reached; " << id << " not connected";
        // Logged once per run of refusals; the next admitted source clears the flag.
        limitLogged_ = true;
        return;
    }
    sinkState_ = kStateSession;
}

void TolvaneServer::End(const TolvaneDeviceAddress& device)
{
    std::lock_guard<std::mutex> change(listChangeMutex_);
    const std::string id = TolvaneDeviceId(device);
    std::vector<TolvaneConnection*> ended;
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->DeviceId() == id) {
                ended.push_back(*it);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        empty = connections_.empty();
    }
    for (TolvaneConnection* connection : ended)
        delete connection;
    if (empty) {
        TolvaneResetPortBase();
        sinkState_ = kStateIdle;
    }
}

int TolvaneServer::RemoveClient(const std::string& deviceId)
{
    std::lock_guard<std::mutex> change(listChangeMutex_);
    TolvaneConnection* found = FindLocked(deviceId);
    if (!found)
        return -1;
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        connections_.erase(std::find(connections_.begin(), connections_.end(), found));
        empty = connections_.empty();
    }
    delete found;
    if (empty) {
        TolvaneResetPortBase();
        sinkState_ = kStateIdle;
    }
    return 0;
}

int TolvaneServer::PacketStatistics(const std::string& deviceId, int64_t* received, int64_t* lost)
{
    // Held until the counters are read, so found cannot be deleted meanwhile. For an unknown
    // device the result is -1 and the outputs stay untouched.
    std::lock_guard<std::mutex> change(listChangeMutex_);
    TolvaneConnection* found = FindLocked(deviceId);
    if (!found)
        return -1;
    if (received)
        *received = found->ReceivedPackets();
    if (lost)
        *lost = found->LostPackets();
    return 0;
}

} // namespace orvanti::tolvane::sdk
