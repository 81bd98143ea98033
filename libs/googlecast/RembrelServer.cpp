/*
 * Accepts Cast connections and small web requests on two listeners and advertises the receiver on
 * the network. One thread polls the listeners and the advertiser's socket; connections it finds
 * closed go to a second thread, whose deletes do not hold up the polling. listLock_ guards the
 * connection list, while reapLock_ keeps the connections themselves from being deleted during use;
 * where both are needed, reapLock_ is taken first. Start ends an earlier run before it begins, and
 * Stop joins the polling thread before the deleting one.
 */
#include "libs/googlecast/RembrelServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "libs/googlecast/RembrelAdmission.h"
#include "libs/googlecast/RembrelConnection.h"
#include "libs/googlecast/RembrelDeviceDescription.h"
#include "libs/runtime/clock.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"
#include "libs/runtime/text.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr int kPollMs = 1000;

// A function-local static is built on first use, so the lock exists even for a call during static
// initialisation.
std::mutex& InstanceLock()
{
    static std::mutex lock;
    return lock;
}
RembrelServer* instance = nullptr;
std::atomic<int> streamingPort{RembrelServer::kStreamingPortBase};

// The address the peer reached on `socket`, as dotted text; empty when unknown.
std::string LocalAddressOf(int socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    char text[INET_ADDRSTRLEN] = {};
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET
        || !::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)))
        return {};
    return text;
}

} // namespace

// ---------------------------------------------------------------- web requests

RembrelServer::GoogleWebSocket::GoogleWebSocket(RembrelServer* server, int socket)
    : server_(server)
    , socket_(socket)
{
    thread_.run = &GoogleWebSocket::web_proccess;
    thread_.argument = this;
    thread_.name = "Orvanti Rembrel Web Thread";
}

RembrelServer::GoogleWebSocket::~GoogleWebSocket()
{
    // The thread is joined before the socket is closed, so it cannot poll or read a descriptor
    // number that has meanwhile been given to something else.
    thread_.stop = true;
    thread_.Join();
    CloseSocket(socket_);
}

bool RembrelServer::GoogleWebSocket::Start()
{
    return thread_.Start();
}

// The shutdown wakes a thread waiting in poll or recv, but the descriptor stays open until the
// destructor. The evicted_ flag keeps AcceptWebRequest from counting this request again while its
// thread winds down.
void RembrelServer::GoogleWebSocket::Evict()
{
    evicted_ = true;
    thread_.stop = true;
    ::shutdown(socket_, SHUT_RDWR);
}

// Serves one request: waits for data within kRequestLimitNs, reads once and sends the answer, if
// there is one. A request that arrives in several pieces is judged by what the first recv returns.
bool RembrelServer::GoogleWebSocket::web_proccess(void* webSocket)
{
    auto* self = static_cast<GoogleWebSocket*>(webSocket);
    const int64_t deadline = GetTimeNanoseconds() + kRequestLimitNs;
    bool readable = false;
    while (!self->thread_.stop.load() && !readable) {
        const int64_t left = deadline - GetTimeNanoseconds();
        if (left <= 0)
            break;
        pollfd p{self->socket_, POLLIN, 0};
        // The time left is rounded up to milliseconds, so 400000 ns waits 1 ms and does not spin
        // with a timeout of 0. The kPollMs cap lets the loop notice the stop flag within a second.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(kPollMs, (left + 999999) / 1000000)));
        if (ready < 0 && errno != EINTR)
            break;
        readable = ready > 0;
    }
    if (readable) {
        // One byte is kept back for the terminator, since WebAnswer gets the buffer as text.
        char request[kWebRequestBytes];
        const ssize_t n = ::recv(self->socket_, request, sizeof(request) - 1, 0);
        if (n > 0) {
            request[n] = '\0';
            const std::string answer
                = WebAnswer(request, LocalAddressOf(self->socket_), self->server_->ReceiverName(),
                            self->server_->DeviceId(), self->server_->settings_.scpdUrl);
            if (!answer.empty())
                (void)SocketSendAll(self->socket_, answer.data(), static_cast<int>(answer.size()));
        }
    }
    // Set last, because from here on Reap may delete this object; its destructor joins the thread
    // first.
    self->finished_ = true;
    return false;
}

// ---------------------------------------------------------------- server

RembrelServer* RembrelServer::GetInstance()
{
    std::lock_guard<std::mutex> lock(InstanceLock());
    if (!instance)
        instance = new RembrelServer();
    return instance;
}

// Null as long as GetInstance has not made the server, and again after its destruction; unlike
// GetInstance, it creates nothing.
RembrelServer* RembrelServer::Existing()
{
    std::lock_guard<std::mutex> lock(InstanceLock());
    return instance;
}

RembrelServer::RembrelServer()
{
    if (!ReadInterfaceAddress(deviceAddress_)) {
        // No hardware address: six random values below 0x20.
        if (RAND_bytes(deviceAddress_, sizeof(deviceAddress_)) != 1)
            std::fill(std::begin(deviceAddress_), std::end(deviceAddress_), 0);
        for (uint8_t& b : deviceAddress_)
            b %= 32;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string bs;
    for (const uint8_t b : deviceAddress_) {
        bs += kHex[b >> 4];
        bs += kHex[b & 15];
    }
    // The id is a session UUID without its dashes. It is made once per server object, so it
    // survives a Stop and Start.
    deviceId_ = GenerateSessionUuid();
    deviceId_.erase(std::remove(deviceId_.begin(), deviceId_.end(), '-'), deviceId_.end());
    txt_["rm"] = "";
    txt_["rs"] = "";
    txt_["bs"] = bs;
    txt_["id"] = deviceId_;
    txt_["ve"] = "05";
    txt_["md"] = "Chromecast Ultra";
    txt_["ca"] = "4101";
    txt_["st"] = "0";
    // The threads are only described here; Start launches them.
    thread_.run = &RembrelServer::Server_proccess;
    thread_.argument = this;
    thread_.name = "Orvanti Rembrel Server Thread";
    reaper_.run = &RembrelServer::reaper_process;
    reaper_.argument = this;
    reaper_.name = "Orvanti Rembrel Reaper Thread";
}

RembrelServer::~RembrelServer()
{
    // Both threads use this object and must be joined before its members go away.
    Stop();
    std::lock_guard<std::mutex> lock(InstanceLock());
    if (instance == this)
        instance = nullptr;
}

int RembrelServer::CreateTCPSocket(int port)
{
    return CreateServerSocket(port);
}

// Returns 0 once the polling thread is running, and -1 if no Cast port could be opened or a thread
// did not start. Settings are read again on each call, so a change takes effect with the next
// Start.
int RembrelServer::Start(RembrelInterface* host)
{
    Stop();
    settings_ = RembrelSettings::Read();
    (void)PrepareCredentials(settings_, deviceId_);
    int port = port_.load();
    int listener = -1;
    // A taken port moves the attempt to the next number. The port that worked is stored in port_,
    // which the advertisement announces and from which a later Start begins.
    for (int i = 0; i < kPortAttempts && listener < 0; ++i) {
        listener = CreateTCPSocket(port);
        if (listener < 0)
            ++port;
    }
    if (listener < 0) {
        host_ = host;
        return -1;
    }
    port_ = port;
    castListener_ = listener;
    webListener_ = CreateTCPSocket(kWebPort);
    const int on = 1;
    (void)::setsockopt(castListener_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    (void)::setsockopt(castListener_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    host_ = host;
    thread_.stop = false;
    {
        // Still true from an earlier run, running_ would let the wait below return before the new
        // thread has started.
        std::lock_guard<std::mutex> lock(startLock_);
        running_ = false;
    }
    {
        // Stop leaves buryStop_ set; with an empty list the new reaper thread would end at once.
        std::lock_guard<std::mutex> lock(buryLock_);
        buryStop_ = false;
    }
    if (!reaper_.Start() || !thread_.Start()) {
        MF_LOG() << "server thread cannot start";
        CloseSocket(castListener_);
        CloseSocket(webListener_);
        return -1;
    }
    std::unique_lock<std::mutex> lock(startLock_);
    // The condition is checked under startLock_, so a notification sent before this wait begins is
    // not lost.
    started_.wait(lock, [this] { return running_; });
    return 0;
}

// Deletes the connections, then joins the polling thread, then the reaper. A connection accepted
// after the first loop is still caught, since CloseAll buries it as the polling thread ends.
int RembrelServer::Stop()
{
    {
        std::lock_guard<std::mutex> reap(reapLock_);
        for (;;) {
            RembrelConnection* connection = nullptr;
            {
                // listLock_ is held just to take one connection off the list, not while it is
                // deleted. reapLock_ stays held, so Accept and Reap cannot be working with that
                // connection.
                std::lock_guard<std::mutex> lock(listLock_);
                if (connections_.empty())
                    break;
                connection = connections_.front();
                connections_.erase(connections_.begin());
            }
            delete connection;
        }
    }
    thread_.stop = true;
    // Joined without reapLock_, which the polling thread itself takes in Reap, Accept and
    // CloseAll; holding it here would deadlock.
    thread_.Join();
    // What the server thread buried last is deleted before Stop returns.
    {
        std::lock_guard<std::mutex> lock(buryLock_);
        buryStop_ = true;
    }
    buryWake_.notify_all();
    reaper_.Join();
    return 0;
}

// Deletes the first connection with this client id on the caller's thread and returns after its
// destructor has run; -1 means that no connection matched.
int RembrelServer::RemoveClient(const std::string& clientId)
{
    std::lock_guard<std::mutex> reap(reapLock_);
    RembrelConnection* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(listLock_);
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [&](RembrelConnection* c) { return c->ClientId() == clientId; });
        if (it == connections_.end())
            return -1;
        found = *it;
        connections_.erase(it);
    }
    delete found;
    return 0;
}

int RembrelServer::StartAdvertising(const char* name)
{
    std::lock_guard<std::mutex> advertise(advertiseLock_);
    return AdvertiseLocked(name);
}

void RembrelServer::RenewAdvertising()
{
    // Checked under the lock, so a StopBroadcast is never undone by a renewal.
    std::lock_guard<std::mutex> advertise(advertiseLock_);
    if (!broadcastStopped_.load())
        (void)AdvertiseLocked(ReceiverName().c_str());
}

// The caller must hold advertiseLock_, because the polling thread uses the same advertiser. The
// previous registration is stopped first, so a new name or port replaces it.
int RembrelServer::AdvertiseLocked(const char* name)
{
    (void)advertiser_.stop();
    std::map<std::string, std::string> txt;
    {
        std::lock_guard<std::mutex> lock(txtLock_);
        // The name is cut twice: ReceiverName returns it up to kReceiverNameLimit, while the TXT
        // record carries at most kTxtNameLimit of that.
        name_ = CutUtf8(name ? name : "", kReceiverNameLimit);
        txt_["fn"] = CutUtf8(name_, kTxtNameLimit);
        // A copy is advertised, so readers of the name or the records need not wait for the
        // advertiser.
        txt = txt_;
    }
    const int result = advertiser_.advertiseGoogleCastService(txt, port_.load());
    if (result != 0) {
        MF_LOG() << "advertiseGoogleService failed with: " << result;
        return -1;
    }
    return 0;
}

int RembrelServer::StopBroadcast()
{
    std::lock_guard<std::mutex> advertise(advertiseLock_);
    (void)advertiser_.stop();
    broadcastStopped_ = true;
    return 0;
}

std::map<std::string, std::string> RembrelServer::TxtSnapshot()
{
    std::lock_guard<std::mutex> lock(txtLock_);
    return txt_;
}

std::string RembrelServer::ReceiverName()
{
    std::lock_guard<std::mutex> lock(txtLock_);
    return name_;
}

bool RembrelServer::Server_proccess(void* server)
{
    static_cast<RembrelServer*>(server)->Run();
    return false;
}

// The polling loop. It releases Start, then on each round clears away finished connections, takes
// in new ones and renews the advertisement when due. Whatever ends the loop, CloseAll runs
// afterwards on this same thread.
void RembrelServer::Run()
{
    {
        std::lock_guard<std::mutex> lock(startLock_);
        running_ = true;
    }
    started_.notify_all();
    int64_t lastAdvertised = GetWallTime().seconds;
    while (!thread_.stop.load()) {
        int advertiserSocket;
        {
            std::lock_guard<std::mutex> advertise(advertiseLock_);
            // Fetched anew on each round, since a call to StartAdvertising or StopBroadcast on
            // another thread may have changed the socket in between.
            advertiserSocket = advertiser_.serviceSocket();
        }
        // poll ignores negative descriptors, so a web listener that could not be opened does not
        // disturb the other two.
        pollfd fds[3] = {{castListener_, POLLIN, 0}, {webListener_, POLLIN, 0}, {advertiserSocket, POLLIN, 0}};
        const int ready = ::poll(fds, 3, kPollMs);
        // Runs after timeouts too, so closed connections are collected without new traffic, after
        // a wait of at most kPollMs.
        Reap();
        if (ready < 0 && errno != EINTR) {
            MF_LOG() << "poll failed, Cast listener made again";
            // The pause keeps a lasting failure from turning into a busy loop.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            CloseSocket(castListener_);
            castListener_ = CreateTCPSocket(port_.load());
            if (castListener_ < 0)
                break;
            continue;
        }
        if (ready > 0) {
            // One listener is served per round. A waiting web request stays in the backlog, and
            // the next poll reports it again.
            if (fds[0].revents & POLLIN)
                Accept(castListener_);
            else if (fds[1].revents & POLLIN)
                AcceptWebRequest();
            if (fds[2].revents & POLLIN) {
                std::lock_guard<std::mutex> advertise(advertiseLock_);
                // The reply callback logs what the daemon reports.
                (void)advertiser_.processResult();
            }
        }
        const int64_t now = GetWallTime().seconds;
        if (now - lastAdvertised > kAdvertiseIntervalSeconds) {
            lastAdvertised = now;
            RenewAdvertising();
        }
    }
    CloseAll();
}

// Hands out streaming ports in steps of two, the first being kStreamingPortBase + 2. Past
// kStreamingPortLast the count begins there again, so earlier numbers come round a second time.
int RembrelServer::NextStreamingPort()
{
    int current = streamingPort.load();
    int next = 0;
    do {
        next = current + 2 > kStreamingPortLast ? kStreamingPortBase + 2 : current + 2;
    } while (!streamingPort.compare_exchange_weak(current, next));
    return next;
}


// Gives the first IPv4 address that the machine's own host name resolves to; *address is left
// alone on failure.
bool RembrelServer::GetLocalHostAddress(std::string* address)
{
    char host[256] = {};
    if (::gethostname(host, sizeof(host) - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    const bool ok = ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
                                sizeof(text))
                    != nullptr;
    ::freeaddrinfo(found);
    if (ok)
        *address = text;
    return ok;
}

// Buries closed connections and those without sub-connections one at a time, searching the list
// afresh after each. When none is left to bury, the remaining ones drop their finished
// sub-connections.
void RembrelServer::Reap()
{
    {
        std::lock_guard<std::mutex> reap(reapLock_);
        for (;;) {
            RembrelConnection* gone = nullptr;
            std::vector<RembrelConnection*> live;
            {
                std::lock_guard<std::mutex> lock(listLock_);
                const auto it = std::find_if(connections_.begin(), connections_.end(), [](RembrelConnection* c) {
                    return c->Closed() || c->SubConnectionCount() == 0;
                });
                if (it != connections_.end()) {
                    gone = *it;
                    connections_.erase(it);
                } else {
                    // The copy lets the clean-up below run without listLock_; reapLock_ keeps the
                    // copied pointers valid.
                    live = connections_;
                }
            }
            if (!gone) {
                for (RembrelConnection* c : live)
                    c->DeleteFinishedSubConnections();
                break;
            }
            Bury(gone);
        }
        // With no connection listed, the port count starts over, so the next sender gets the first
        // port of the range.
        std::lock_guard<std::mutex> lock(listLock_);
        if (connections_.empty())
            streamingPort = kStreamingPortBase;
    }
    for (;;) {
        GoogleWebSocket* done = nullptr;
        {
            std::lock_guard<std::mutex> lock(webLock_);
            const auto it = std::find_if(webSockets_.begin(), webSockets_.end(),
                                         [](GoogleWebSocket* w) { return w->Finished(); });
            if (it == webSockets_.end())
                break;
            done = *it;
            webSockets_.erase(it);
        }
        // Deleted outside webLock_; the thread has set its finished flag, so the join in the
        // destructor is short.
        delete done;
    }
}

// Ownership passes to the reaper thread: the caller must already have taken the connection off
// connections_ and must not touch it afterwards.
void RembrelServer::Bury(RembrelConnection* connection)
{
    {
        std::lock_guard<std::mutex> lock(buryLock_);
        buried_.push_back(connection);
    }
    buryWake_.notify_all();
}

// Deletes buried connections in the order they came. It returns only when the list is empty, so a
// stop request still lets everything buried so far be deleted.
bool RembrelServer::reaper_process(void* server)
{
    auto* self = static_cast<RembrelServer*>(server);
    std::unique_lock<std::mutex> lock(self->buryLock_);
    for (;;) {
        self->buryWake_.wait(lock, [self] { return self->buryStop_ || !self->buried_.empty(); });
        if (self->buried_.empty())
            return false;
        RembrelConnection* connection = self->buried_.front();
        self->buried_.erase(self->buried_.begin());
        // Unlocked during the delete, so a slow destructor does not block Bury and with it the
        // polling thread.
        lock.unlock();
        delete connection;
        lock.lock();
    }
}

// Picks the open connection whose last streaming lies furthest back; on a tie the one listed first
// wins. The connection stays listed until Reap removes it. The caller must not hold listLock_,
// which is not recursive.
bool RembrelServer::EvictIdlestSender()
{
    std::lock_guard<std::mutex> lock(listLock_);
    RembrelConnection* idlest = nullptr;
    int64_t oldest = INT64_MAX;
    for (RembrelConnection* c : connections_) {
        if (c->Closed())
            continue;
        const int64_t last = c->LastStreamingNs();
        if (last < oldest) {
            oldest = last;
            idlest = c;
        }
    }
    if (!idlest)
        return false;
    idlest->Evict();
    return true;
}

void RembrelServer::Accept(int listener)
{
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    const int socket = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (socket < 0)
        return;
    // Held to the end of the function, so a RemoveClient or Stop on another thread cannot delete
    // `known` while it is in use.
    std::lock_guard<std::mutex> reap(reapLock_);
    RembrelConnection* known = nullptr;
    size_t senders = 0;
    {
        // A closed sender waits for the reaper and counts no more.
        std::lock_guard<std::mutex> lock(listLock_);
        for (RembrelConnection* c : connections_) {
            if (c->Closed())
                continue;
            ++senders;
            // Senders are told apart by IPv4 address alone, without the port, so further
            // connections from one address join the same RembrelConnection.
            if (!known && c->SenderAddress() == peer.sin_addr.s_addr)
                known = c;
        }
    }
    // Finished sub-connections are dropped before the count, or they would use up the sender's
    // limit.
    if (known)
        known->DeleteFinishedSubConnections();
    const auto decision = RembrelAdmission::AdmitChannel(known != nullptr, senders,
                                                         known ? known->LiveSubConnectionCount() : 0);
    if (decision != RembrelAdmission::Decision::kAdmit) {
        const bool tooManySenders = decision == RembrelAdmission::Decision::kTooManySenders;
        // A full cap makes room by closing the holder longest without streaming.
        const bool madeRoom = tooManySenders ? EvictIdlestSender() : known->EvictIdlestSubConnection();
        // Each limit is logged on its first hit only, so repeated attempts do not fill the log.
        bool& logged = tooManySenders ? senderCapLogged_ : subConnectionCapLogged_;
        if (!logged) {
            MF_LOG() << (tooManySenders ? "sender limit reached, " : "connection limit of one sender reached, ")
                     << (madeRoom ? "the longest idle one closed" : "connection closed");
            logged = true;
        }
        if (!madeRoom) {
            ::close(socket);
            return;
        }
    }
    if (known) {
        (void)known->AddSubConnection(socket);
        return;
    }
    auto* connection = new RembrelConnection(host_, peer, settings_);
    // Listed only once it has a sub-connection, because Reap treats a connection without any as
    // gone.
    if (connection->AddSubConnection(socket) != 0) {
        delete connection;
        return;
    }
    std::lock_guard<std::mutex> lock(listLock_);
    connections_.push_back(connection);
}

void RembrelServer::AcceptWebRequest()
{
    const int socket = ::accept4(webListener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(webLock_);
        std::vector<GoogleWebSocket*> waiting;
        for (GoogleWebSocket* w : webSockets_) {
            // Evicted requests are left out, so a second full cap does not pick one that is
            // already closing. New requests are appended, so the front is the oldest; a refusal
            // must therefore imply that at least one is waiting.
            if (!w->Finished() && !w->Evicted())
                waiting.push_back(w);
        }
        // A full cap makes room by dropping the oldest request.
        if (RembrelAdmission::AdmitWebRequest(waiting.size()) != RembrelAdmission::Decision::kAdmit) {
            if (!webCapLogged_) {
                MF_LOG() << "web request limit reached, the oldest request closed";
                webCapLogged_ = true;
            }
            waiting.front()->Evict();
        }
    }
    auto* web = new GoogleWebSocket(this, socket);
    // Until it is listed, the request belongs to this function alone. If its thread does not start
    // it is deleted here, which also closes the socket.
    if (!web->Start()) {
        delete web;
        return;
    }
    std::lock_guard<std::mutex> lock(webLock_);
    webSockets_.push_back(web);
}

// Empties both lists by swapping them out under their locks. Connections go to the reaper, which
// Stop tells to end only after this thread has been joined.
void RembrelServer::CloseAll()
{
    {
        std::lock_guard<std::mutex> reap(reapLock_);
        std::vector<RembrelConnection*> all;
        {
            std::lock_guard<std::mutex> lock(listLock_);
            all.swap(connections_);
        }
        for (RembrelConnection* c : all)
            Bury(c);
    }
    std::vector<GoogleWebSocket*> webs;
    {
        std::lock_guard<std::mutex> lock(webLock_);
        webs.swap(webSockets_);
    }
    // Each delete joins its web thread, so none is left reading settings_ when a later Start
    // writes it.
    for (GoogleWebSocket* w : webs)
        delete w;
    CloseSocket(castListener_);
    CloseSocket(webListener_);
}

} // namespace orvanti::rembrel::sdk
