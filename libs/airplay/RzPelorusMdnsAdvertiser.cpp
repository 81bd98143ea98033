/*
 * Announces a list of services over multicast DNS and answers queries for their types from one
 * responder thread. init opens the socket, addService fills the list and start launches the
 * thread, in that order, because the thread uses both without a lock. The thread sends the full
 * announcement once, then again whenever a query names an advertised type and the pacer allows it,
 * and ends with a goodbye message. stop joins the thread and empties the list, so services have to
 * be added again before another start. Announcement, Goodbye and AskedTypes work only on their
 * arguments, while sendMessage and receiveMessage do the socket work.
 */
#include "libs/airplay/RzPelorusMdnsAdvertiser.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr uint16_t kMdnsPort = 5353;
// The DNS-SD name under which a browser enumerates service types; the announcement answers it with
// one PTR record per service.
constexpr const char* kServicesName = "_services._dns-sd._udp.local";
// The cache-flush bit tells receivers to replace what they hold for the same name and type instead
// of adding to it, so it suits only records that this machine alone owns.
constexpr uint16_t kFlushIn = kMdnsCacheFlush | kMdnsClassIn;

int ResponderThread(void* responder)
{
    static_cast<RzPelorusMdnsAdvertiseService*>(responder)->run();
    return 0;
}

MdnsRecord Record(const std::string& name, uint16_t type, uint16_t rrClass, uint32_t ttl)
{
    MdnsRecord r;
    r.name = name;
    r.type = type;
    r.rrClass = rrClass;
    r.ttl = ttl;
    return r;
}

// The instance name is one label whatever it holds: its dots are escaped.
std::string FullName(const MdnsService& s)
{
    // Without the escape a dot would read as a label border: instance "a.b" of type "t.local"
    // becomes "a\.b.t.local". The backslash is escaped too, so that it stays distinct from the
    // escape sign.
    std::string name;
    for (const char c : s.instance) {
        if (c == '.' || c == '\\')
            name += '\\';
        name += c;
    }
    return name + "." + s.type;
}

// Index of the interface holding the address that the A record carries, 0
// when there is none.
unsigned AdvertisedInterface()
{
    char address[22] = {};
    char machine[256] = {};
    in_addr wanted{};
    if (GetLocalIPv4Address(address, machine) != 0 || ::inet_pton(AF_INET, address, &wanted) != 1)
        return 0;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return 0;
    unsigned index = 0;
    // A failed if_nametoindex gives 0, which keeps the search going; the first non-zero index ends
    // it.
    for (const ifaddrs* i = list; i && index == 0; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET
            && reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == wanted.s_addr)
            index = ::if_nametoindex(i->ifa_name);
    }
    ::freeifaddrs(list);
    return index;
}

} // namespace

RzPelorusMdnsAdvertiseService::~RzPelorusMdnsAdvertiseService()
{
    // The thread is joined before the socket is closed, since its loop and its goodbye message
    // still use the descriptor.
    stop_ = true;
    stop();
    closeSocket();
    hostName_.clear();
}

// Returns 0 with socket_ set, or -1 with socket_ untouched: the descriptor stays local until every
// option is in place, and each failure path closes it.
int RzPelorusMdnsAdvertiseService::init()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Both strings are numeric, so no name lookup takes place and the call can't wait for a DNS
    // server.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    char service[8];
    std::snprintf(service, sizeof(service), "%hu", kMdnsPort);
    const int resolved = ::getaddrinfo("224.0.0.251", service, &hints, &found);
    // The length check makes the copy into group_ fill it exactly.
    if (resolved != 0 || !found || found->ai_addrlen != sizeof(group_)) {
        MF_LOG() << "RzPelorusMdnsAdvertiseService: Init getaddrinfo failed: " << resolved;
        if (found)
            ::freeaddrinfo(found);
        return -1;
    }
    std::memcpy(&group_, found->ai_addr, sizeof(group_));
    ::freeaddrinfo(found);

    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        MF_LOG() << "RzPelorusMdnsAdvertiseService: Init socket creation failed: " << errno;
        return -1;
    }
    // Has to be set before bind, so that the port can be shared with another mDNS responder on
    // this machine that sets it as well.
    const int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        MF_LOG() << "RzPelorusMdnsAdvertiseService: Init  setsocketopt failed: " << errno;
        ::close(s);
        return -1;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(kMdnsPort);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
        ::close(s);
        return -1;
    }
    // The interface of the address the A record carries; without one, the
    // system's choice (which needs a route to the group).
    const unsigned interface = AdvertisedInterface();
    // Index 0 leaves the choice of interface to the system. The group address goes to the front of
    // the larger, zeroed sockaddr_storage field.
    group_req join{};
    join.gr_interface = interface;
    std::memcpy(&join.gr_group, &group_, sizeof(group_));
    if (::setsockopt(s, IPPROTO_IP, MCAST_JOIN_GROUP, &join, sizeof(join)) != 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno;
        ::close(s);
        MF_LOG() << "RzPelorusMdnsAdvertiseService: Init  MCAST_JOIN_GROUP failed: " << error;
        return -1;
    }
    // Multicast DNS messages are sent with an IP TTL of 255; the system default for multicast is
    // 1.
    const int ttl = 255;
    if (::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0) {
        MF_LOG() << "RzPelorusMdnsAdvertiseService: Init  IP_MULTICAST_TTL failed: " << errno;
        ::close(s);
        return -1;
    }
    // The arrival interface of each question, for answer pacing.
    if (::setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) != 0) {
        MF_LOG() << "RzPelorusMdnsAdvertiseService: Init  IP_PKTINFO failed: " << errno;
        ::close(s);
        return -1;
    }
    // Lets browsers on this same machine hear the announcements. The responder's own messages come
    // back too, and AskedTypes passes over messages that carry no question.
    if (::setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof(on)) != 0) {
        MF_LOG() << "RzPelorusMdnsAdvertiseService: Init  IP_MULTICAST_LOOP failed: " << errno;
        ::close(s);
        return -1;
    }
    // Joining a group governs reception only; sending needs its own choice, so that announcements
    // leave by the interface whose address they carry.
    if (interface != 0) {
        ip_mreqn outgoing{};
        outgoing.imr_ifindex = static_cast<int>(interface);
        if (::setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof(outgoing)) != 0) {
            MF_LOG() << "RzPelorusMdnsAdvertiseService: Init  IP_MULTICAST_IF failed: " << errno;
            ::close(s);
            return -1;
        }
    }
    socket_ = s;
    return 0;
}

void RzPelorusMdnsAdvertiseService::closeSocket()
{
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

int RzPelorusMdnsAdvertiseService::addService(const std::string& instance, const std::string& type, uint16_t port,
                                              PelorusTxtSet txt)
{
    MdnsService s;
    // One label each, so every composed name fits the 255 bytes of a name.
    s.instance = CutUtf8(instance, kInstanceLabelLimit);
    // The 1 is the dot that joins the instance to the type.
    s.type = CutUtf8(type, kMdnsMaxName - kInstanceLabelLimit - 1);
    s.port = port;
    // The entries are stored in reverse order of the set: a=1, b=2 becomes "b=2", "a=1". Each is
    // cut to 255 bytes because a TXT string has a single length byte.
    for (auto e = txt.rbegin(); e != txt.rend(); ++e)
        s.txt.push_back(CutUtf8(e->first + "=" + e->second, 255));
    services_.push_back(std::move(s));
    return 0;
}

int RzPelorusMdnsAdvertiseService::start()
{
    // A second start without a stop in between is refused and leaves the running thread alone.
    if (thread_)
        return -1;
    // Read before the thread exists, as the goodbye message uses it. stop_ must also be cleared
    // first, or the loop would end at once after a restart.
    MdnsOwnerMacSetting(ownerMac_);
    stop_ = false;
    thread_ = ThreadHandle::Create(&ResponderThread, this);
    return thread_ ? 0 : -1;
}

void RzPelorusMdnsAdvertiseService::stop()
{
    stop_ = true;
    // The join can take about a second, the longest wait of the loop's poll, plus the sending of
    // the goodbye. The list is cleared only afterwards because that message is built from it.
    if (thread_) {
        ThreadHandle::Join(thread_);
        ThreadHandle::Free(thread_);
        thread_ = nullptr;
    }
    services_.clear();
}

void RzPelorusMdnsAdvertiseService::run()
{
    // poll may report a datagram that the kernel then discards, for instance over a bad checksum;
    // the time-out keeps the following receive from blocking the thread and with it stop.
    const timeval second{1, 0};
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof(second)) != 0
        || ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof(second)) != 0)
        return;
    // The machine's own non-loopback address: its host name often resolves to
    // a loopback one, which no other machine can reach.
    char address[22] = {};
    char machine[256] = {};
    haveAddress_ = false;
    if (GetLocalIPv4Address(address, machine) == 0 && address[0])
        haveAddress_ = ::inet_pton(AF_INET, address, address_) == 1;
    // A configured name wins over the machine's. With "den" the SRV records point to "den.local",
    // the same name the A record carries.
    const std::string host = hostName_.empty() ? std::string(machine) : hostName_;
    recordHost_ = CutUtf8(host, kInstanceLabelLimit) + ".local";

    (void)announce();
    while (!stop_) {
        pollfd ready{socket_, POLLIN, 0};
        // The one-second limit is what lets the loop notice stop_ on a quiet network.
        if (::poll(&ready, 1, 1000) != 1 || !(ready.revents & POLLIN))
            continue;
        MdnsHeader header;
        std::vector<MdnsRecord> entries;
        unsigned interfaceIndex = 0;
        if (receiveMessage(&header, &entries, &interfaceIndex) != 0)
            continue;
        bool answer = false;
        const auto now = MdnsAnswerPacer::Clock::now();
        // Allow stands before the || so that it runs for each asked type; the other way round, the
        // first allowed type would keep the later ones from reaching the pacer. However many types
        // pass, one announcement covers them all.
        for (const std::string& type : AskedTypes(services_, header, entries))
            answer = pacer_.Allow(interfaceIndex, type, now) || answer;
        if (answer)
            (void)announce();
    }
    // Sent from this thread while the socket is still open and the services are still listed.
    MdnsHeader header;
    std::vector<MdnsRecord> records;
    Goodbye(services_, ownerMac_, &header, &records);
    (void)sendMessage(header, records);
}

int RzPelorusMdnsAdvertiseService::announce()
{
    MdnsHeader header;
    std::vector<MdnsRecord> records;
    Announcement(services_, recordHost_, haveAddress_ ? address_ : nullptr, &header, &records);
    return sendMessage(header, records);
}

int RzPelorusMdnsAdvertiseService::sendMessage(const MdnsHeader& header, const std::vector<MdnsRecord>& records)
{
    uint8_t buffer[kMdnsMessageSize];
    const int length = WriteMdnsMessage(header, records, buffer, sizeof(buffer));
    if (length < 0) {
        MF_LOG() << "message does not fit " << sizeof(buffer) << " bytes, not sent";
        return -1;
    }
    const ssize_t sent = ::sendto(socket_, buffer, static_cast<size_t>(length), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&group_), sizeof(group_));
    // A partly sent message counts as a failure.
    return sent == length ? 0 : -1;
}

int RzPelorusMdnsAdvertiseService::receiveMessage(MdnsHeader* header, std::vector<MdnsRecord>* entries,
                                                  unsigned* interfaceIndex)
{
    uint8_t buffer[kMdnsMessageSize];
    iovec part{buffer, sizeof(buffer)};
    // The CMSG macros read headers in place, hence the alignment; CMSG_SPACE includes the header
    // and its padding.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t n = ::recvmsg(socket_, &message, 0);
    // Covers a time-out, an error and an empty datagram alike.
    if (n <= 0)
        return -1;
    *interfaceIndex = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            // Copied out because the data behind a control header need not be aligned for the
            // structure.
            std::memcpy(&info, CMSG_DATA(c), sizeof(info));
            *interfaceIndex = static_cast<unsigned>(info.ipi_ifindex);
        }
    }
    return ReadMdnsMessage(buffer, static_cast<size_t>(n), header, entries);
}

// Builds the list in wire order, answers first and additional records after them. Two services
// with an address give 8 answers (PTR for the type list, PTR, TXT and SRV for each) and 4
// additionals (A, host NSEC and two service NSEC). A null address leaves out the A record and the
// host's NSEC.
void RzPelorusMdnsAdvertiseService::Announcement(const std::vector<MdnsService>& services, const std::string& host,
                                                 const uint8_t* address, MdnsHeader* header,
                                                 std::vector<MdnsRecord>* records)
{
    records->clear();
    for (const MdnsService& s : services) {
        MdnsRecord r = Record(kServicesName, kMdnsTypePtr, kMdnsClassIn, 4500);
        r.target = s.type;
        records->push_back(r);
    }
    for (const MdnsService& s : services) {
        // No cache flush here: other machines announce instances under the same type name, and the
        // bit would push theirs out of the caches.
        MdnsRecord r = Record(s.type, kMdnsTypePtr, kMdnsClassIn, 4500);
        r.target = FullName(s);
        records->push_back(r);
    }
    for (const MdnsService& s : services) {
        MdnsRecord r = Record(FullName(s), kMdnsTypeTxt, kFlushIn, 4500);
        r.txt = s.txt;
        records->push_back(r);
    }
    for (const MdnsService& s : services) {
        MdnsRecord r = Record(FullName(s), kMdnsTypeSrv, kFlushIn, 120);
        r.port = s.port;
        r.target = host;
        records->push_back(r);
    }
    // Taken between the two groups; records added above this point are counted as answers, those
    // below as additionals.
    const size_t answers = records->size();
    if (address) {
        MdnsRecord a = Record(host, kMdnsTypeA, kFlushIn, 60);
        std::memcpy(a.address, address, 4);
        records->push_back(a);
        MdnsRecord nsec = Record(host, kMdnsTypeNsec, kMdnsClassIn, 120);
        nsec.target = host;
        // An NSEC bitmap has one bit per record type, highest bit first: A is type 1, so byte 0
        // and 0x80 >> 1 = 0x40.
        nsec.bitmap[0] = 0x40; // A
        records->push_back(nsec);
    }
    for (const MdnsService& s : services) {
        MdnsRecord nsec = Record(FullName(s), kMdnsTypeNsec, kMdnsClassIn, 4500);
        nsec.target = FullName(s);
        // TXT is type 16: 16 / 8 = byte 2, bit 0, so 0x80. SRV is type 33: byte 4, bit 1, so 0x40.
        nsec.bitmap[2] = 0x80; // TXT
        nsec.bitmap[4] = 0x40; // SRV
        records->push_back(nsec);
    }
    *header = MdnsHeader();
    // 0x8000 marks a response and 0x0400 an authoritative one.
    header->flags = 0x8400;
    header->answers = static_cast<uint16_t>(answers);
    header->additionals = static_cast<uint16_t>(records->size() - answers);
}

// A TTL of 0 tells receivers to drop the record. Only the PTR records from type to instance are
// withdrawn, which is enough for the instances to vanish from browsers' lists.
void RzPelorusMdnsAdvertiseService::Goodbye(const std::vector<MdnsService>& services, const uint8_t ownerMac[6],
                                            MdnsHeader* header, std::vector<MdnsRecord>* records)
{
    records->clear();
    for (const MdnsService& s : services) {
        MdnsRecord r = Record(s.type, kMdnsTypePtr, kMdnsClassIn, 0);
        r.target = FullName(s);
        records->push_back(r);
    }
    // OPT (RFC 6891) with the Owner option: root name, type 41, payload size
    // 1440, TTL field 4500, one option of code 4 and length 8.
    MdnsRecord opt;
    opt.type = kMdnsTypeRaw;
    opt.raw = {0, 0, 41, 0x05, 0xA0, 0x00, 0x00, 0x11, 0x94, 0, 12, 0, 4, 0, 8, 0, 0};
    // The option's 8 bytes are the two zeros that end the list above and these six; with 4 bytes
    // of code and length they make up the data length of 12.
    opt.raw.insert(opt.raw.end(), ownerMac, ownerMac + 6);
    records->push_back(opt);
    *header = MdnsHeader();
    header->flags = 0x8400;
    header->answers = static_cast<uint16_t>(services.size());
    header->additionals = 1;
}

bool RzPelorusMdnsAdvertiseService::AsksFor(const std::vector<MdnsService>& services, const MdnsHeader& header,
                                            const std::vector<MdnsRecord>& entries)
{
    return !AskedTypes(services, header, entries).empty();
}

// Lists the advertised types that a message asks for, each once even when several services share a
// type or the question is repeated. A message without questions gives an empty list, so other
// responders' announcements never trigger an answer.
std::vector<std::string> RzPelorusMdnsAdvertiseService::AskedTypes(const std::vector<MdnsService>& services,
                                                                   const MdnsHeader& header,
                                                                   const std::vector<MdnsRecord>& entries)
{
    std::vector<std::string> asked;
    if (header.questions == 0)
        return asked;
    for (const MdnsRecord& e : entries) {
        for (const MdnsService& s : services) {
            if (e.name == s.type && e.type == s.queryType
                && std::find(asked.begin(), asked.end(), s.type) == asked.end())
                asked.push_back(s.type);
        }
    }
    return asked;
}

} // namespace orvanti::pelorus::sdk
