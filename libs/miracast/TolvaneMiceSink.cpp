/*
 * Accepts TCP connections from Miracast sources, reads their connection-establishment messages and
 * tells events_ when a session is announced or ends. Start and Restart both go through Serve,
 * which opens the listener, registers the service and starts a thread. That thread runs Poll,
 * where bytes pass from Read to Handle and finished connections leave through Close. peers_,
 * listener_ and registration_ have no lock: the control methods touch them only while the thread
 * is not running, so any new control path must call Pause first.
 */
#include "libs/miracast/TolvaneMiceSink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <dns_sd.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/platform/dnssd.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"
#include "libs/runtime/text.h"

namespace orvanti::tolvane::sdk {

namespace {

// DNS-SD instance names are at most 63 bytes.
constexpr size_t kInstanceNameLimit = 63;
// How long the sink thread waits before it looks at its stop flag again.
constexpr int kPollMs = 100;

// Runs inside processResult, called by Poll on the sink thread. A failed registration is only
// logged; the listener goes on serving connections.
void DNSSD_API RegisterReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name,
                             const char*, const char*, void*)
{
    if (error != kDNSServiceErr_NoError)
        MF_LOG() << "DNS-SD registration of " << (name ? name : "") << " failed: " << error;
}

// Returns the listening socket, or -1 with nothing left open. The socket is IPv4 on all
// interfaces, which is why Handle expects AF_INET addresses.
int OpenListener(uint16_t port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    // A restart binds again at once.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0) {
        MF_LOG() << "cannot listen on port " << port;
        ::close(s);
        return -1;
    }
    return s;
}

// A steady clock, so a change of the wall clock neither shortens nor extends the announcement
// deadline.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string TolvaneDeviceId(const TolvaneDeviceAddress& a)
{
    // Twelve hex digits and the terminating zero. The zero padding keeps the length fixed: a byte
    // of 0x0a gives "0a", not "a".
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

TolvaneMiceSink::TolvaneMiceSink(TolvaneSinkEvents* events, uint16_t port, std::string containerId)
    : events_(events), port_(port), containerId_(std::move(containerId))
{
}

TolvaneMiceSink::~TolvaneMiceSink()
{
    Stop();
}

int TolvaneMiceSink::Start(const std::string& receiverName)
{
    // Makes Start usable on a running sink, at the price of dropping every connection; Restart
    // keeps those still in use.
    Stop();
    return Serve(receiverName);
}

int TolvaneMiceSink::Restart(const std::string& receiverName)
{
    // The listener stays open, so a source connecting meanwhile waits in its
    // backlog rather than being refused.
    Pause();
    // The thread is joined by now, so Close raises no event here. Connections that have not
    // announced yet stay too, and their deadline still counts from acceptedMs.
    for (size_t i = peers_.size(); i-- > 0;) {
        const Peer& peer = peers_[i];
        if (peer.announced && !events_->SessionRunning(peer.device))
            Close(i);
    }
    return Serve(receiverName);
}

// Returns 0 once the thread runs, and -1 when the port cannot be opened or the thread does not
// start. A failed registration does not change the result.
int TolvaneMiceSink::Serve(const std::string& receiverName)
{
    if (listener_ < 0)
        listener_ = OpenListener(port_);
    if (listener_ < 0)
        return -1;
    Register(receiverName);
    thread_ = new TolvaneThread();
    thread_->run = &TolvaneMiceSink::RunOnce;
    thread_->argument = this;
    thread_->name = "Orvanti Tolvane Sink Thread";
    if (!thread_->Start()) {
        MF_LOG() << "cannot start the sink thread";
        // Deleted and cleared before Stop, so that Pause does not join a thread that never
        // started.
        delete thread_;
        thread_ = nullptr;
        Stop();
        return -1;
    }
    return 0;
}

// The order matters: Poll uses registration_, so it may be released only after Join has returned.
// A second call finds both pointers null and does no harm.
void TolvaneMiceSink::Pause()
{
    if (thread_) {
        thread_->stop = true;
        thread_->Join();
        delete thread_;
        thread_ = nullptr;
    }
    if (registration_) {
        Library().deallocate(registration_);
        registration_ = nullptr;
    }
    limitLogged_ = false;
}

void TolvaneMiceSink::Stop()
{
    Pause();
    while (!peers_.empty())
        Close(peers_.size() - 1);
    CloseSocket(listener_);
}

void TolvaneMiceSink::Register(const std::string& receiverName)
{
    const DnsSd& dnssd = Library();
    if (!dnssd.loaded) {
        MF_LOG() << "DNS-SD is not available; " << kServiceType << " not registered";
        return;
    }
    TXTRecordRef record;
    dnssd.txtCreate(&record, 0, nullptr);
    // The TXT value length is passed as one byte; without the size check an id of 256 bytes would
    // be cast to a length of 0.
    if (containerId_.size() > 255
        || dnssd.txtSetValue(&record, "container_id", static_cast<uint8_t>(containerId_.size()), containerId_.data())
               != kDNSServiceErr_NoError) {
        MF_LOG() << "cannot build the TXT record";
        dnssd.txtDeallocate(&record);
        return;
    }
    const std::string instance = CutUtf8(receiverName, kInstanceNameLimit);
    DNSServiceRef reference = nullptr;
    // DNSServiceRegister takes the port in network byte order. Success here means only that the
    // request was taken; the outcome comes later through RegisterReply.
    const DNSServiceErrorType result
        = dnssd.registerService(&reference, 0, 0, instance.c_str(), kServiceType, nullptr, nullptr, htons(port_),
                                dnssd.txtGetLength(&record), dnssd.txtGetBytes(&record), &RegisterReply, nullptr);
    dnssd.txtDeallocate(&record);
    if (result != kDNSServiceErr_NoError) {
        MF_LOG() << "DNSServiceRegister " << kServiceType << " failed: " << result;
        if (reference)
            dnssd.deallocate(reference);
        return;
    }
    registration_ = reference;
}

bool TolvaneMiceSink::RunOnce(void* self)
{
    static_cast<TolvaneMiceSink*>(self)->Poll();
    return true;
}

// One round of the sink thread. fds[0] is the listener, fds[1] the DNS-SD socket and fds[i + 2]
// belongs to peers_[i]. That mapping holds only while peers_ matches the list built here, so
// CloseLate and Accept, which erase or add entries, must run after the read loop.
void TolvaneMiceSink::Poll()
{
    std::vector<pollfd> fds;
    fds.push_back({listener_, POLLIN, 0});
    // Without a registration this is -1, which poll ignores with revents 0, so the slot remains
    // and the peer offset stays 2.
    const int dnsFd = registration_ ? Library().sockFd(registration_) : -1;
    fds.push_back({dnsFd, POLLIN, 0});
    for (const Peer& peer : peers_)
        fds.push_back({peer.socket, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), kPollMs) <= 0) {
        // Needed on quiet rounds too, or a silent connection would outlive its deadline as long as
        // no other socket had events.
        CloseLate();
        return;
    }
    if (fds[1].revents & POLLIN) {
        if (Library().processResult(registration_) != kDNSServiceErr_NoError)
            MF_LOG() << "DNS-SD reply processing failed";
    }
    // Back to front, so closing one keeps the indexes of the others.
    for (size_t i = peers_.size(); i-- > 0;) {
        // Any event bit leads to recv, not only POLLIN, so a hang-up or socket error shows as a
        // result of 0 or less and closes the peer.
        if (fds[i + 2].revents && !Read(peers_[i]))
            Close(i);
    }
    CloseLate();
    if (fds[0].revents & POLLIN)
        Accept();
}

void TolvaneMiceSink::CloseLate()
{
    const int64_t now = NowMs();
    for (size_t i = peers_.size(); i-- > 0;) {
        // A peer whose announced flag Handle cleared in favour of a newer connection also falls
        // under this test. Its time counts from acceptance, so an old one is closed on the next
        // pass.
        if (!peers_[i].announced && now - peers_[i].acceptedMs >= kAnnounceDeadlineMs) {
            MF_LOG() << "closing a source connection that sent no SOURCE_READY within " << kAnnounceDeadlineMs
                     << " ms";
            Close(i);
        }
    }
}

// A peer is replaceable when it has not announced or when its session no longer runs. At most one
// is closed per call, so the erase cannot upset the loop.
bool TolvaneMiceSink::MakeRoom(const uint32_t* address)
{
    // Oldest first: peers_ is in the order of acceptance.
    for (size_t i = 0; i < peers_.size(); ++i) {
        const Peer& peer = peers_[i];
        if (address && peer.address != *address)
            continue;
        if (peer.announced && events_->SessionRunning(peer.device))
            continue;
        Close(i);
        return true;
    }
    return false;
}

void TolvaneMiceSink::Accept()
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int s = ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
    if (s < 0)
        return;
    const uint32_t address = from.sin_family == AF_INET ? from.sin_addr.s_addr : 0;
    size_t fromAddress = 0;
    for (const Peer& peer : peers_)
        fromAddress += peer.address == address;
    // The address limit is tested first because making room there also lowers the total. With 16
    // open, 4 of them from this address, the first MakeRoom leaves 15 and the second limit needs
    // no further close.
    const bool room = (fromAddress < kMaxPerAddress || MakeRoom(&address))
                      && (peers_.size() < kMaxConnections || MakeRoom(nullptr));
    if (!room) {
        // Logged once for a run of refusals; the next accepted connection or a Pause arms it
        // again.
        if (!limitLogged_)
            MF_LOG() << "every source connection has a running session; closing the newcomer";
        limitLogged_ = true;
        ::close(s);
        return;
    }
    limitLogged_ = false;
    Peer peer;
    peer.socket = s;
    peer.address = address;
    peer.acceptedMs = NowMs();
    peers_.push_back(std::move(peer));
}

// Does one recv, then handles every whole message in pending. A message split over several reads
// waits there, and several in one chunk are all taken.
bool TolvaneMiceSink::Read(Peer& peer)
{
    uint8_t chunk[4096];
    const ssize_t got = ::recv(peer.socket, chunk, sizeof chunk, 0);
    if (got <= 0)
        return false;
    peer.pending.insert(peer.pending.end(), chunk, chunk + got);
    // A message is at most 65,535 bytes, so pending stays below that plus one chunk.
    for (;;) {
        TolvaneMiceMessage message;
        std::string error;
        const int used = TolvaneReadMiceMessage(peer.pending.data(), peer.pending.size(), &message, &error);
        if (used == 0)
            return true;
        if (used < 0) {
            MF_LOG() << "closing source connection: " << error;
            return false;
        }
        peer.pending.erase(peer.pending.begin(), peer.pending.begin() + used);
        if (!Handle(peer, message))
            return false;
    }
}

// A stop command returns false just as an error does: Poll then calls Close, which raises
// SessionEnded if this peer had announced.
bool TolvaneMiceSink::Handle(Peer& peer, const TolvaneMiceMessage& message)
{
    if (message.command == kMiceStopProjection)
        return false;
    if (message.command != kMiceSourceReady) {
        MF_LOG() << "closing source connection: unsupported command " << static_cast<int>(message.command);
        return false;
    }
    if (peer.announced) {
        MF_LOG() << "ignoring a further SOURCE_READY from " << TolvaneDeviceId(peer.device);
        return true;
    }
    if (!message.hasRtspPort || message.rtspPort == 0) {
        MF_LOG() << "closing source connection: SOURCE_READY without an RTSP port";
        return false;
    }
    TolvaneSessionAnnouncement announcement;
    socklen_t length = sizeof announcement.local;
    // The listener is bound to all interfaces, so only the connected socket tells which local
    // address the source reached.
    if (::getsockname(peer.socket, reinterpret_cast<sockaddr*>(&announcement.local), &length) != 0)
        return false;
    length = sizeof announcement.source;
    if (::getpeername(peer.socket, reinterpret_cast<sockaddr*>(&announcement.source), &length) != 0
        || announcement.source.ss_family != AF_INET)
        return false;
    const auto* source = reinterpret_cast<const sockaddr_in*>(&announcement.source);
    announcement.rtspPort = message.rtspPort;
    // A source that names itself keeps its identity across addresses, ports
    // and processes; else the address and RTSP port stand for it.
    if (message.hasSourceId) {
        // Only the first device.size() bytes of the 16-byte id are kept, so ids that agree in
        // those bytes count as one device.
        std::copy(message.sourceId, message.sourceId + announcement.device.size(), announcement.device.begin());
    } else {
        const auto* ip = reinterpret_cast<const uint8_t*>(&source->sin_addr.s_addr);
        // The port fills the last two bytes, high byte first: 7236 is 0x1C44 and gives 0x1C, 0x44.
        announcement.device = {ip[0], ip[1], ip[2], ip[3], static_cast<uint8_t>(message.rtspPort >> 8),
                               static_cast<uint8_t>(message.rtspPort & 0xff)};
    }
    if (message.hasFriendlyName) {
        announcement.friendlyName = message.friendlyName;
    } else {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &source->sin_addr, text, sizeof text);
        announcement.friendlyName.assign(text, text + std::char_traits<char>::length(text));
    }
    // A source that reconnects announces from a new connection; the old one
    // no longer speaks for the device, so its close must not end the new session.
    for (Peer& other : peers_) {
        if (&other != &peer && other.announced && other.device == announcement.device)
            other.announced = false;
    }
    // device has a meaning only while announced is true; the other methods test the flag before
    // they read it.
    peer.announced = true;
    peer.device = announcement.device;
    events_->SessionConnected(announcement);
    return true;
}

// The entry leaves peers_ before SessionEnded is raised, so the list is already consistent during
// the callback. Later entries move down by one, so callers loop downward or stop after one close,
// and references into peers_ become invalid.
void TolvaneMiceSink::Close(size_t index)
{
    Peer peer = std::move(peers_[index]);
    peers_.erase(peers_.begin() + static_cast<long>(index));
    CloseSocket(peer.socket);
    // Only while the thread runs: a sink stop raises no events.
    if (peer.announced && thread_ && !thread_->stop)
        events_->SessionEnded(peer.device);
}

} // namespace orvanti::tolvane::sdk
