/*
 * Accepts senders on two TCP ports and groups their sockets into one connection per IPv4 address.
 * Start opens the listeners and launches the accept thread, whose loop polls them together with
 * the advertisement sockets, clears out ended connections and hands a new socket to PlaceSocket.
 * Connections are taken off the list under connectionsLock_ and deleted after its release, with
 * their client ids kept reserved in between. Passwords and PINs live under passwordLock_, which is
 * taken after connectionsLock_ where both are needed. StopListening joins the accept thread before
 * it closes the listeners that thread uses.
 */
#include "libs/airplay/RzPelorusServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/airplay/RzPelorusConnection.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"

namespace orvanti::pelorus::sdk {

namespace {

// The limit for each listener on its own: starting from 7000, the ports 7000 to 7999 are tried
// before Start gives up.
constexpr int kPortAttempts = 1000;

// A function-local static is built on first use, so the lock exists even if another static
// object's constructor asks for the server.
std::mutex& InstanceLock()
{
    static std::mutex lock;
    return lock;
}
RzPelorusServer* instance = nullptr;

int AcceptThreadBody(void* server)
{
    static_cast<RzPelorusServer*>(server)->Server_proccess();
    return 0;
}

std::string AddressText(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

} // namespace

RzPelorusServer* RzPelorusServer::GetInstance()
{
    std::lock_guard<std::mutex> lock(InstanceLock());
    if (!instance)
        instance = new RzPelorusServer();
    return instance;
}

RzPelorusServer* RzPelorusServer::Existing()
{
    std::lock_guard<std::mutex> lock(InstanceLock());
    return instance;
}

// Polls with try_lock every 5 ms instead of blocking, because whoever holds the lock may be
// waiting for the calling thread to end. The stop flag is read only after a failed try, so a
// stopped caller can still get a free lock. A null caller waits as long as it takes. On false,
// `lock` owns nothing.
bool RzPelorusServer::LockConnectionsFrom(SubConnectionParam* caller, std::unique_lock<std::mutex>& lock)
{
    lock = std::unique_lock<std::mutex>(connectionsLock_, std::defer_lock);
    while (!lock.try_lock()) {
        if (caller && caller->stop)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

RzPelorusServer::RzPelorusServer()
{
    // Without an interface address the id is made of random bytes reduced to 0..31, for example
    // 200 % 32 = 8, written "08". It then differs from one server object to the next. If the
    // random source fails too, the id is all zeros.
    if (!ReadInterfaceAddress(deviceId_)) {
        uint8_t random[6] = {};
        if (RAND_bytes(random, sizeof(random)) != 1)
            std::fill(std::begin(random), std::end(random), 0);
        for (int i = 0; i < 6; ++i)
            deviceId_[i] = random[i] % 32;
    }
    // Six two-digit groups and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", deviceId_[0], deviceId_[1], deviceId_[2],
                  deviceId_[3], deviceId_[4], deviceId_[5]);
    deviceIdText_ = text;
}

RzPelorusServer::~RzPelorusServer()
{
    StopListening();
    std::lock_guard<std::mutex> lock(InstanceLock());
    // The constructor is public and Close may already have cleared the pointer, so it is reset
    // only if it still refers to this object.
    if (instance == this)
        instance = nullptr;
}

int RzPelorusServer::Start(PelorusInterface* host, bool ownResponderFlag)
{
    // Has to come before stateLock_ is taken: StopListening locks that mutex itself, and it is not
    // recursive.
    StopListening();
    std::lock_guard<std::mutex> state(stateLock_);
    ownResponder = ownResponderFlag;
    host_ = host;

    int listener = -1;
    // mainPort itself is raised, so after a success it holds the port really opened, which the
    // accept loop uses again when it reopens the listener.
    for (int i = 0; i < kPortAttempts && listener < 0; ++i) {
        listener = CreateTCPSocket(mainPort);
        if (listener < 0)
            ++mainPort;
    }
    mainListener_ = listener;
    listener = -1;
    for (int i = 0; i < kPortAttempts && listener < 0; ++i) {
        listener = CreateTCPSocket(secondPort);
        if (listener < 0)
            ++secondPort;
    }
    secondListener_ = listener;
    // Both listeners are required; if one failed, the other is given up as well.
    if (mainListener_ < 0 || secondListener_ < 0) {
        CloseSocket(mainListener_);
        CloseSocket(secondListener_);
        return -1;
    }
    // On Linux, accepted sockets inherit both options from their listener.
    const int on = 1;
    for (int s : {mainListener_, secondListener_}) {
        (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        (void)::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    }
    // StopListening above has set the flag; left set, the new thread would leave its loop at once.
    stopFlag_ = false;
    {
        std::lock_guard<std::mutex> lock(startLock_);
        started_ = false;
    }
    acceptThread_ = ThreadHandle::Create(&AcceptThreadBody, this);
    if (!acceptThread_) {
        // Nothing would ever signal the start: give the listeners up.
        MF_LOG() << "RzPelorusServer: accept thread creation failure";
        CloseSocket(mainListener_);
        CloseSocket(secondListener_);
        return -1;
    }
    std::unique_lock<std::mutex> lock(startLock_);
    // The predicate covers a thread that signals before this wait begins, as well as spurious
    // wakeups.
    startSignal_.wait(lock, [this] { return started_; });
    return 0;
}

int RzPelorusServer::CreateTCPSocket(int port)
{
    return CreateServerSocket(port);
}

// One pass takes at most one new socket. The poll timeout of one second bounds how long an idle
// loop goes without cleanup and renewal, and how late it notices stopFlag_, so StopListening may
// wait about that long.
void RzPelorusServer::Server_proccess()
{
    {
        std::lock_guard<std::mutex> lock(startLock_);
        started_ = true;
    }
    startSignal_.notify_all();
    int backoffMs = 1000;
    while (!stopFlag_) {
        pollfd fds[4] = {{mainListener_, POLLIN, 0}, {secondListener_, POLLIN, 0}};
        // The registrations' entries follow directly after the listeners', so `count` is also the
        // index of the first of them.
        const nfds_t count = secondListener_ >= 0 && secondListener_ != mainListener_ ? 2 : 1;
        const nfds_t registrations = AdvertisementSockets(fds + count);
        const int ready = ::poll(fds, count + registrations, 1000);
        ProcessAdvertisement(fds + count, registrations);
        RenewAdvertisement();
        // Filled under the lock but destroyed after it is released, since DestroyConnections takes
        // connectionsLock_ again for each id it frees.
        std::vector<RzPelorusConnection*> ended;
        {
            std::lock_guard<std::mutex> lock(connectionsLock_);
            CleanUpConnections(ended);
        }
        DestroyConnections(ended);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || mainListener_ < 0) {
            // Keep trying with a new main listener, waiting longer each time.
            MF_LOG() << "RzPelorusServer: select failure, reopening port: " << mainPort.load();
            // Sleeps in slices of 100 ms so that a stop is noticed soon. The waits grow 1, 2, 4,
            // 8, 16 and then 30 seconds, and fall back to one second after a pass without failure.
            for (int waited = 0; waited < backoffMs && !stopFlag_; waited += 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            CloseSocket(mainListener_);
            mainListener_ = CreateTCPSocket(mainPort);
            backoffMs = std::min(backoffMs * 2, 30000);
            continue;
        }
        backoffMs = 1000;
        if (ready == 0)
            continue;
        // If both listeners are ready, the main one is served; the other's pending connection
        // stays readable and is reported by the next poll.
        int listener = -1;
        if (fds[0].revents & POLLIN)
            listener = mainListener_;
        else if (count == 2 && (fds[1].revents & POLLIN))
            listener = secondListener_;
        if (listener < 0)
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        const int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (s < 1)
            continue;
        std::lock_guard<std::mutex> lock(connectionsLock_);
        PlaceSocket(s, peer);
    }
    DestroyAllConnections();
}

// Deletes the stream only if the list reports its removal with 0.
void RzPelorusServer::DeleteSocket(RzPelorusConnection* connection, SubConnectionParam* stream)
{
    if (connection->sockets.Remove(stream) == 0)
        delete stream;
}

// The caller holds connectionsLock_. Removal and the note of the id happen under the same hold, so
// UniqueClientId finds the id in one of the two lists at any moment.
void RzPelorusServer::DetachConnectionLocked(RzPelorusConnection* connection,
                                             std::vector<RzPelorusConnection*>& ended)
{
    connections_.Remove(connection);
    ended.push_back(connection);
    endingClientIds_.push_back(connection->ClientId());
}

void RzPelorusServer::DestroyConnections(std::vector<RzPelorusConnection*>& ended)
{
    for (RzPelorusConnection* c : ended) {
        // Copied first, as the connection is gone by the time its id is released. The id stays
        // reserved during the whole teardown.
        const std::string id = c->ClientId();
        delete c; // closes its sockets and players and reports the drop
        std::lock_guard<std::mutex> lock(connectionsLock_);
        const auto at = std::find(endingClientIds_.begin(), endingClientIds_.end(), id);
        if (at != endingClientIds_.end())
            endingClientIds_.erase(at);
    }
    ended.clear();
}

void RzPelorusServer::DestroyAllConnections()
{
    std::vector<RzPelorusConnection*> ended;
    {
        std::lock_guard<std::mutex> lock(connectionsLock_);
        // Each removal moves the next connection to the front, so index 0 is taken until the list
        // is empty.
        while (connections_.Size() > 0)
            DetachConnectionLocked(static_cast<RzPelorusConnection*>(connections_.At(0)), ended);
    }
    DestroyConnections(ended);
}

// The caller holds connectionsLock_. Deletes finished sockets, asks certain running ones to stop,
// and detaches a connection once it has no sockets left. A socket told to stop in this pass
// therefore keeps its connection listed until a later pass sees it finished.
void RzPelorusServer::CleanUpConnections(std::vector<RzPelorusConnection*>& ended)
{
    const auto now = std::chrono::steady_clock::now();
    const auto grace = std::chrono::milliseconds(silentSocketGraceMs.load());
    for (size_t i = 0; i < connections_.Size();) {
        auto* c = static_cast<RzPelorusConnection*>(connections_.At(i));
        // A copy of the pointers, because DeleteSocket changes the list being walked.
        std::vector<SubConnectionParam*> streams;
        for (size_t k = 0; k < c->sockets.Size(); ++k)
            streams.push_back(static_cast<SubConnectionParam*>(c->sockets.At(k)));
        std::vector<SubConnectionParam*> left;
        for (SubConnectionParam* s : streams) {
            if (s->finished)
                DeleteSocket(c, s);
            else
                left.push_back(s);
        }
        // The empty check matters: all_of is true for an empty range. Reverse channels alone do
        // not keep a connection alive.
        const bool allReverse = !left.empty() && std::all_of(left.begin(), left.end(), [](SubConnectionParam* s) {
            return s->reverseChannel.load();
        });
        // Running sockets are only told to stop here (their receive threads may
        // be writing); once their threads have ended a later pass deletes them.
        if (allReverse) {
            for (SubConnectionParam* s : left)
                s->RequestStop();
        }
        // A sender may open its first socket a moment before it speaks.
        if (left.size() == 1 && !left[0]->receivedData && now - left[0]->acceptedAt_ >= grace)
            left[0]->RequestStop();
        // After a detach the next connection has moved to index i, so the index must not advance.
        if (c->sockets.Size() == 0) {
            DetachConnectionLocked(c, ended);
            continue;
        }
        ++i;
    }
}

// The caller holds connectionsLock_. The socket joins the connection of its address if there is
// one, so the limit on connections concerns new addresses only: with ten connections held, an
// eleventh address is refused while the ten may still add sockets.
void RzPelorusServer::PlaceSocket(int socket, const sockaddr_in& peer)
{
    for (size_t i = 0; i < connections_.Size(); ++i) {
        auto* c = static_cast<RzPelorusConnection*>(connections_.At(i));
        if (c->PeerAddress() != peer.sin_addr.s_addr)
            continue;
        // A negative setting counts as 0; converted to size_t directly it would become a huge
        // limit.
        if (c->sockets.Size() >= static_cast<size_t>(std::max(0, maxSocketsPerConnection.load()))) {
            MF_LOG() << "RzPelorusServer: too many sockets from " << c->IpAddress() << ", closing the new one";
            ::shutdown(socket, SHUT_RDWR);
            ::close(socket);
            return;
        }
        (void)c->AddSocket(socket, false);
        return;
    }
    if (connections_.Size() >= maxConnections) {
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return;
    }
    auto* c = new RzPelorusConnection(host_.load(), peer, deviceId_);
    c->featureSet = featureSet;
    // The password state is settled before the first socket is added, and the connection is listed
    // only after that has succeeded.
    SettlePassword(c, AddressText(peer.sin_addr.s_addr));
    if (c->AddSocket(socket, true) != 0) {
        delete c;
        return;
    }
    std::lock_guard<std::mutex> list(connections_.Mutex());
    connections_.EntriesLocked().push_back(c);
}

// An empty PIN marks one spent by wrong attempts and does not count, whatever its age.
bool RzPelorusServer::PinCounts(const PinRecord& record) const
{
    return !record.pin.empty()
           && std::chrono::steady_clock::now() - record.set <= std::chrono::milliseconds(pinLifetimeMs.load());
}

// Decides what a new connection must present. In PIN mode with a lifetime of 45 seconds, a sender
// that returns 30 seconds after its PIN was set keeps that PIN; after 50 seconds the record is
// dropped and authorization is required anew. A fixed password that is still empty also leads to
// RequireAuthorization. For other types no password is set.
void RzPelorusServer::SettlePassword(RzPelorusConnection* connection, const std::string& address)
{
    std::lock_guard<std::mutex> lock(passwordLock_);
    const int type = passwordType_;
    auto record = pins_.find(address);
    if (record != pins_.end() && PinCounts(record->second)) {
        if (type == ENUM_INTERFACE_PASSWORD_FIXED)
            connection->SetPassword(password_, type);
        else if (type == ENUM_INTERFACE_PASSWORD_PIN)
            connection->SetPassword(record->second.pin, type);
        else
            MF_LOG() << "wrongly entered passCheck case";
        return;
    }
    if (type == ENUM_INTERFACE_PASSWORD_FIXED && !password_.empty()) {
        connection->SetPassword(password_, type);
    } else if (type == ENUM_INTERFACE_PASSWORD_FIXED || type == ENUM_INTERFACE_PASSWORD_PIN) {
        connection->RequireAuthorization(type);
        if (record != pins_.end())
            pins_.erase(record);
    }
}

// Can be called repeatedly, and Start does so before opening anything. It joins the accept thread,
// so it must not run on that thread. PINs are forgotten here, while the fixed password survives
// until Close and so carries over a restart.
int RzPelorusServer::StopListening()
{
    stopFlag_ = true;
    if (acceptThread_) {
        ThreadHandle::Join(acceptThread_);
        ThreadHandle::Free(acceptThread_);
        acceptThread_ = nullptr;
    }
    std::lock_guard<std::mutex> state(stateLock_);
    CloseSocket(mainListener_);
    CloseSocket(secondListener_);
    DestroyAllConnections();
    std::lock_guard<std::mutex> lock(passwordLock_);
    pins_.clear();
    return 0;
}

void RzPelorusServer::Close()
{
    StopListening();
    {
        // From here on GetInstance creates a new server, even before the caller has deleted this
        // one.
        std::lock_guard<std::mutex> lock(InstanceLock());
        if (instance == this)
            instance = nullptr;
    }
    std::lock_guard<std::mutex> lock(passwordLock_);
    password_.clear();
}

// With "aa" and "aa#2" taken, a newcomer "aa" gets "aa#3". The joining connection's own current id
// is left out, so it does not collide with itself. Ids of connections still being torn down count
// as taken.
std::string RzPelorusServer::UniqueClientId(const std::string& deviceId, const RzPelorusConnection* joining,
                                            SubConnectionParam* caller)
{
    std::unique_lock<std::mutex> lock;
    if (!LockConnectionsFrom(caller, lock))
        return std::string();
    std::vector<std::string> taken = endingClientIds_;
    for (size_t i = 0; i < connections_.Size(); ++i) {
        auto* c = static_cast<RzPelorusConnection*>(connections_.At(i));
        if (c != joining)
            taken.push_back(c->ClientId());
    }
    std::string id = deviceId;
    for (int serial = 2; std::find(taken.begin(), taken.end(), id) != taken.end(); ++serial)
        id = deviceId + "#" + std::to_string(serial);
    return id;
}

int RzPelorusServer::RemoveClient(const std::string& clientId)
{
    std::vector<RzPelorusConnection*> ended;
    {
        std::lock_guard<std::mutex> lock(connectionsLock_);
        // Stops at the first match, so the changed list is not walked any further.
        for (size_t i = 0; i < connections_.Size() && ended.empty(); ++i) {
            auto* c = static_cast<RzPelorusConnection*>(connections_.At(i));
            if (c->ClientId() == clientId)
                DetachConnectionLocked(c, ended);
        }
    }
    if (ended.empty())
        return -1;
    DestroyConnections(ended);
    return 0;
}

// Live connections are not touched; the new type shows in SettlePassword for later connections and
// in the next SetPassword.
void RzPelorusServer::SetPasswordType(int type)
{
    std::lock_guard<std::mutex> lock(passwordLock_);
    passwordType_ = type;
    if (type != ENUM_INTERFACE_PASSWORD_FIXED)
        password_.clear();
}

void RzPelorusServer::SetPassword(const std::string& password, const std::string& deviceId)
{
    SetPasswordLocked(password, deviceId);
    // Advertised anew once the locks are released.
    const std::string name = ReceiverName();
    // A PIN belongs to a single sender, so setting one does not renew the advertisement.
    if (!name.empty() && !password.empty() && passwordType_ != ENUM_INTERFACE_PASSWORD_PIN)
        (void)Advertise(name.c_str());
}

// Takes both locks itself. A fixed password goes to every live connection, whose nonce is dropped
// too. A PIN goes to the first connection with the given device id and is recorded under its
// address, where SettlePassword finds it if the sender reconnects; if no connection matches, it is
// stored nowhere.
void RzPelorusServer::SetPasswordLocked(const std::string& password, const std::string& deviceId)
{
    std::lock_guard<std::mutex> connections(connectionsLock_);
    std::lock_guard<std::mutex> lock(passwordLock_);
    const int type = passwordType_;
    if (type == ENUM_INTERFACE_PASSWORD_FIXED) {
        password_ = password;
        for (size_t i = 0; i < connections_.Size(); ++i) {
            auto* c = static_cast<RzPelorusConnection*>(connections_.At(i));
            c->SetPassword(password, type);
            c->ClearNonce();
        }
    } else if (type == ENUM_INTERFACE_PASSWORD_PIN) {
        for (size_t i = 0; i < connections_.Size(); ++i) {
            auto* c = static_cast<RzPelorusConnection*>(connections_.At(i));
            if (c->DeviceId() != deviceId)
                continue;
            PinRecord& record = pins_[c->IpAddress()];
            record.attempts = maxPinAttempts;
            record.pin = password;
            record.set = std::chrono::steady_clock::now();
            c->SetPassword(password, type);
            break;
        }
    } else {
        password_.clear();
    }
}

// Counts wrong PINs per sender address. With five attempts, the first four failures only lower the
// count; the fifth clears the PIN and asks the host for another. Later failures find the count at
// 0 and do nothing until SetPassword fills it again.
void RzPelorusServer::ReportAuthorization(bool accepted, const std::string& deviceId, SubConnectionParam* caller)
{
    if (passwordType_ != ENUM_INTERFACE_PASSWORD_PIN)
        return;
    std::unique_lock<std::mutex> connections;
    if (!LockConnectionsFrom(caller, connections))
        return;
    RzPelorusConnection* own = caller ? caller->Connection() : nullptr;
    bool askOwn = false;
    {
        std::lock_guard<std::mutex> lock(passwordLock_);
        for (size_t i = 0; i < connections_.Size(); ++i) {
            auto* c = static_cast<RzPelorusConnection*>(connections_.At(i));
            if (c->DeviceId() != deviceId)
                continue;
            auto record = pins_.find(c->IpAddress());
            if (record == pins_.end())
                continue;
            if (accepted) {
                // An accepted PIN is used up for later connections; the live connection keeps the
                // password it was given.
                pins_.erase(record);
                continue;
            }
            if (record->second.attempts <= 0)
                continue;
            if (--record->second.attempts > 0)
                continue;
            // Out of attempts: this PIN is spent; ask the host once for a new one.
            record->second.pin.clear();
            c->ClearPassword();
            if (c == own) {
                // Only noted here and asked after both locks are released, so a host that answers
                // with SetPassword from inside the callback can take them.
                askOwn = true;
            } else if (PelorusConnectionInterface* ci = c->ConnectionInterface()) {
                ci->CBPasswordRequested();
            }
        }
    }
    connections.unlock();
    if (askOwn) {
        if (PelorusConnectionInterface* ci = own->ConnectionInterface())
            ci->CBPasswordRequested();
    }
}

// Detached connections no longer count, even while their teardown is still running.
size_t RzPelorusServer::ConnectionCount()
{
    return connections_.Size();
}

int RzPelorusServer::SocketCount(const std::string& address)
{
    int count = -1;
    WithConnection(address, [&count](RzPelorusConnection& c) { count = static_cast<int>(c.sockets.Size()); });
    return count;
}

// `f` runs with connectionsLock_ held, so it must not call methods that take it, such as
// RemoveClient, SocketCount or SetPassword. The reference is good only during the call, since the
// accept thread may detach and delete the connection afterwards.
bool RzPelorusServer::WithConnection(const std::string& address, const std::function<void(RzPelorusConnection&)>& f)
{
    std::lock_guard<std::mutex> lock(connectionsLock_);
    for (size_t i = 0; i < connections_.Size(); ++i) {
        auto* c = static_cast<RzPelorusConnection*>(connections_.At(i));
        if (c->IpAddress() == address) {
            f(*c);
            return true;
        }
    }
    return false;
}

} // namespace orvanti::pelorus::sdk
