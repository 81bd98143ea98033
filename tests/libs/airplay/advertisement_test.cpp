// What the receiver advertises and the own responder's messages, without a
// network: names cut to one label, the TXT sets, the wire form checked by an
// independent decoder (python3-zeroconf), and the message reader's refusals.
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "airplay_test_support.h"
#include "libs/airplay/PelorusAdvertisement.h"
#include "libs/airplay/PelorusMdnsMessage.h"
#include "libs/airplay/RzPelorusMdnsAdvertiser.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;

namespace {

// Follows the receiver's names and TXT sets from plain strings to bytes on the wire and back.
// TwoServices builds the service list, Announcement or Goodbye turns it into a header and records,
// and Encode has the library's writer serialise them. Those bytes then go to the Python decoder,
// to ReadMdnsMessage, or are searched directly for expected sequences. Query and WithKnownAnswers
// supply hand-made input for the opposite direction, where ReadMdnsMessage feeds AsksFor. The
// answer pacer is tested apart from the messages, on time points the test computes itself.
const uint8_t kDeviceId[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};

// Walks the text one character at a time, taking the length from the lead byte and then requiring
// that many bytes in the 10xxxxxx form. It judges the byte structure, not the code points; an
// empty string passes.
bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes, and 0xF0 >>
        // 3 is 30, so four. A continuation byte such as 0xA9 matches no case and yields 0, which
        // is refused below, so text starting mid-character fails.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The second condition catches a character whose tail was cut off, and it also keeps s[i +
        // k] below inside the string.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

// The two services as the server hands them to the responder.
std::vector<MdnsService> TwoServices(const std::string& name)
{
    // Both sets use the full variant (first argument true), so the strings expected by the
    // announcement test depend on these exact arguments.
    PelorusTxtSet airplay;
    BuildAirplayTxtSet(true, "00:1a:2b:3c:4d:5e", std::string(64, 'A'), "6b448552-85ce-4143-a896-e28d12e8a0ab",
                       airplay);
    // BuildAirplayTxtSet does not supply this key, as the key list in FullAndReducedTxtSets shows,
    // so it is added here. In the announcement it lands between pk and rfv.
    airplay["pw"] = "0";
    PelorusTxtSet raop;
    BuildRaopTxtSet(true, std::string(64, 'A'), raop);
    std::vector<MdnsService> services(2);
    services[0].type = "_airplay._tcp.local";
    services[0].instance = AirplayInstanceName(name);
    services[0].port = 7000;
    // The set iterates in ascending key order, so walking it backwards gives the descending order,
    // from vv down to deviceid, that the announcement test expects.
    for (auto e = airplay.rbegin(); e != airplay.rend(); ++e)
        services[0].txt.push_back(e->first + "=" + e->second);
    services[1].type = "_raop._tcp.local";
    // The RAOP instance carries the device id in front of the name, so the same receiver name
    // gives "Room" above and "001a2b3c4d5e@Room" here.
    services[1].instance = RaopInstanceName(kDeviceId, name);
    services[1].port = 7000;
    for (auto e = raop.rbegin(); e != raop.rend(); ++e)
        services[1].txt.push_back(e->first + "=" + e->second);
    return services;
}

// Serialises into a buffer of the largest message size and shrinks it to the length the writer
// reports. A refusal (negative result) comes back as an empty vector, which is why callers assert
// that the message is not empty before looking into it.
std::vector<uint8_t> Encode(const MdnsHeader& header, const std::vector<MdnsRecord>& records)
{
    std::vector<uint8_t> out(kMdnsMessageSize);
    const int n = WriteMdnsMessage(header, records, out.data(), out.size());
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// The message as python3-zeroconf reads it, one JSON object.
std::string DecodeWithZeroconf(const std::vector<uint8_t>& message)
{
    // mkstemp overwrites the six X characters with a unique suffix, so this has to be a writable
    // array and not a pointer to a literal.
    char path[] = "/tmp/mdns_message_XXXXXX";
    const int fd = ::mkstemp(path);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    ::close(fd);
    // The decoder opens the file by its path, so the file may be removed only after the command's
    // output has been collected.
    const std::string out = RunCommand(std::string("/usr/bin/python3 ") + LUMARO_SOURCE_DIR
                                       + "/tests/peers/mdns_peer.py decode " + path);
    ::unlink(path);
    return out;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

// A query message for `name` of `type`, written by hand.
std::vector<uint8_t> Query(const std::string& name, uint16_t type, uint16_t rrClass = 1)
{
    // The twelve header bytes are six 16-bit big-endian fields. Id and flags are zero, which makes
    // it a query, and the third field announces one question; the question itself must follow at
    // offset 12.
    std::vector<uint8_t> out = Bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    size_t start = 0;
    // Turns the dotted name into length-prefixed labels: "_airplay._tcp.local" becomes 8
    // "_airplay", 4 "_tcp", 5 "local". Each dot separates two labels, so a label that itself
    // contains a dot cannot be written this way, and labels must stay within 63 bytes to be valid.
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        out.push_back(static_cast<uint8_t>(dot - start));
        out.insert(out.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    // The zero byte is the root label that ends the name. Type and class follow high byte first,
    // so class 0x8001 goes out as 0x80 0x01.
    out.insert(out.end(), {0, static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                           static_cast<uint8_t>(rrClass >> 8), static_cast<uint8_t>(rrClass)});
    return out;
}

// The query as a browser that already knows other receivers sends it: their
// PTR records as known answers (pointing back at the question's name), one
// with a long instance name, and an OPT record.
std::vector<uint8_t> WithKnownAnswers(std::vector<uint8_t> query)
{
    // Sets the low bytes of the answer and additional counts. They have to match the two PTR
    // records and the one OPT record appended below, since a reader takes the number of records
    // from the header.
    query[7] = 2;  // answers
    query[11] = 1; // additionals
    for (const std::string& other : {std::string(62, 'r'), std::string("Other")}) {
        const auto length = static_cast<uint8_t>(other.size());
        // 0xC0 12 is a compression pointer to offset 12, where the question's name starts. Then
        // come type 12 (PTR), class 1, a TTL of 0x1194 = 4500 seconds and the data length. The
        // data is a length byte, the label and a two-byte pointer, hence length + 3: 65 for the
        // 62-byte name, 8 for "Other".
        query.insert(query.end(), {0xC0, 12, 0, 12, 0, 1, 0, 0, 0x11, 0x94, 0, static_cast<uint8_t>(length + 3), length});
        query.insert(query.end(), other.begin(), other.end());
        query.insert(query.end(), {0xC0, 12});
    }
    // The OPT record: root name, type 41, payload size 0x05A0 = 1440 in the class field, 0x1194 in
    // the TTL field and no data.
    query.insert(query.end(), {0, 0, 41, 0x05, 0xA0, 0, 0, 0x11, 0x94, 0, 0});
    return query;
}

} // namespace

TEST(AirplayAdvertisementTest, NamesAreCutToOneLabelOnACharacterBoundary)
{
    const std::string e = "\xC3\xA9";             // two bytes
    const std::string emoji = "\xF0\x9F\x98\x80"; // four bytes
    // The cases sit on both sides of the limit. 62 letters plus a two-byte character make 64, so
    // the whole character goes; with 61 letters the total is exactly 63 and it stays. Likewise 60
    // + 4 is over, while 59 + 4 fits and just the trailing "b" is lost.
    struct Case {
        std::string text;
        size_t limit;
        std::string expected;
    } cases[] = {
        {"Room", 63, "Room"},
        {std::string(300, 'a'), 63, std::string(63, 'a')},
        {std::string(62, 'a') + e, 63, std::string(62, 'a')},
        {std::string(61, 'a') + e, 63, std::string(61, 'a') + e},
        {std::string(60, 'a') + emoji, 63, std::string(60, 'a')},
        {std::string(59, 'a') + emoji + "b", 63, std::string(59, 'a') + emoji},
        {std::string(258, 'a') + e, 259, std::string(258, 'a')},
    };
    for (const Case& c : cases) {
        const std::string cut = CutUtf8(c.text, c.limit);
        EXPECT_EQ(cut, c.expected) << c.text.size();
        EXPECT_TRUE(ValidUtf8(cut));
    }
}

TEST(AirplayAdvertisementTest, InstanceNamesOfALongReceiverNameStayWithinOneLabel)
{
    // One repetition is 17 bytes mixing one-, two- and four-byte characters, so the loop stops at
    // 306 bytes, well past the limit of one label.
    std::string name;
    while (name.size() < 300)
        name += "Salle \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ";
    const std::string airplay = AirplayInstanceName(name);
    const std::string raop = RaopInstanceName(kDeviceId, name);
    EXPECT_LE(airplay.size(), 63u);
    // Backing up to a character boundary costs at most three bytes, when a four-byte character
    // would end one byte too far. A result below 60 would mean that more was cut than needed.
    EXPECT_GE(airplay.size(), 60u);
    EXPECT_TRUE(ValidUtf8(airplay));
    // The shortened name must be an unchanged prefix of the original, with no ellipsis or
    // replacement character.
    EXPECT_EQ(name.compare(0, airplay.size(), airplay), 0);
    EXPECT_LE(raop.size(), 63u);
    EXPECT_TRUE(ValidUtf8(raop));
    // Twelve hex digits and the "@" take 13 of the 63 bytes, which leaves 50 for the receiver
    // name.
    EXPECT_EQ(raop.substr(0, 13), "001a2b3c4d5e@");
    EXPECT_EQ(RaopInstanceName(kDeviceId, "Room"), "001a2b3c4d5e@Room");
    EXPECT_EQ(DeviceIdPlainText(kDeviceId), "001a2b3c4d5e");
}

TEST(AirplayAdvertisementTest, FullAndReducedTxtSets)
{
    PelorusTxtSet airplay, raop;
    BuildAirplayTxtSet(true, "00:1a:2b:3c:4d:5e", "PK", "PI", airplay);
    std::string keys;
    for (const auto& e : airplay)
        keys += e.first + " ";
    // Joining the keys in iteration order checks in one comparison that none is missing, none is
    // extra and the order is ascending.
    EXPECT_EQ(keys, "deviceid features flags model pi pk rfv rmodel srcvers vv ");
    EXPECT_EQ(airplay["features"], "0x5A7FFFF7,0x1E");
    EXPECT_EQ(airplay["flags"], "0x44");
    EXPECT_EQ(airplay["deviceid"], "00:1a:2b:3c:4d:5e");

    // The set filled above is passed in again on purpose: rfv and rmodel must be gone afterwards,
    // so the builder has to drop old entries and not just overwrite the ones it sets.
    BuildAirplayTxtSet(false, "00:1a:2b:3c:4d:5e", "PK", "PI", airplay);
    EXPECT_EQ(airplay["features"], "0x0A7FEFF0");
    EXPECT_EQ(airplay["flags"], "0x4");
    EXPECT_EQ(airplay.count("rfv") + airplay.count("rmodel"), 0u);

    BuildRaopTxtSet(true, "PK", raop);
    EXPECT_EQ(raop.size(), 18u);
    EXPECT_EQ(raop.count("pw"), 0u);
    BuildRaopTxtSet(false, "PK", raop);
    EXPECT_EQ(raop.size(), 12u);
    EXPECT_EQ(raop["cn"], "0,1,3");
    EXPECT_EQ(raop["ft"], "0x0A7FEFF0");
    EXPECT_EQ(raop["sf"], "0x4");
}

TEST(AirplayAdvertisementTest, AnnouncementAsAnIndependentDecoderReadsIt)
{
    const std::vector<MdnsService> services = TwoServices("Room");
    const uint8_t address[4] = {10, 213, 0, 1};
    MdnsHeader header;
    std::vector<MdnsRecord> records;
    RzPelorusMdnsAdvertiseService::Announcement(services, "00:1a:2b:3c:4d:5e.local", address, &header, &records);
    const std::vector<uint8_t> message = Encode(header, records);
    ASSERT_FALSE(message.empty());
    const std::string decoded = DecodeWithZeroconf(message);
    // The decoder prints fully qualified names with a trailing dot, whereas the library's own
    // names have none; compare the SRV target checked at the end of this test.
    const std::string host = "00:1a:2b:3c:4d:5e.local.";
    const std::string airplay = "Room._airplay._tcp.local.";
    const std::string raop = "001a2b3c4d5e@Room._raop._tcp.local.";
    const std::string pk = std::string(64, 'A');
    // 33792 is 0x8400, the response and authoritative bits. The checks search for substrings of
    // the JSON text, so they also depend on the key order and spacing that the decoder script
    // prints.
    const char* expected[] = {
        R"("valid": true, "flags": 33792, "questions": 0, "answers": 8, "authorities": 0, "additionals": 4)",
        R"({"name": "_services._dns-sd._udp.local.", "type": 12, "class": 1, "ttl": 4500, "alias": "_airplay._tcp.local."})",
        R"({"name": "_services._dns-sd._udp.local.", "type": 12, "class": 1, "ttl": 4500, "alias": "_raop._tcp.local."})",
    };
    for (const char* e : expected)
        EXPECT_NE(decoded.find(e), std::string::npos) << e << "\n" << decoded;
    // Class 32769 is 0x8001, class 1 with the cache-flush bit, expected on the TXT, SRV and
    // address records that belong to this receiver alone. The PTR records are shared with other
    // receivers and carry plain class 1, as flushing them would evict the others' entries.
    const std::string more[] = {
        R"({"name": "_airplay._tcp.local.", "type": 12, "class": 1, "ttl": 4500, "alias": ")" + airplay + "\"}",
        R"({"name": "_raop._tcp.local.", "type": 12, "class": 1, "ttl": 4500, "alias": ")" + raop + "\"}",
        // TXT strings leave in descending key order.
        R"({"name": ")" + airplay + R"(", "type": 16, "class": 32769, "ttl": 4500, "txt": ["vv=2", "srcvers=220.68", )"
            R"("rmodel=PC1.0", "rfv=3.1", "pw=0", "pk=)" + pk + R"(", "pi=6b448552-85ce-4143-a896-e28d12e8a0ab", )"
            R"("model=AppleTV3,2", "flags=0x44", "features=0x5A7FFFF7,0x1E", "deviceid=00:1a:2b:3c:4d:5e"]})",
        R"({"name": ")" + airplay + R"(", "type": 33, "class": 32769, "ttl": 120, "priority": 0, "weight": 0, "port": 7000, "server": ")" + host + "\"}",
        R"({"name": ")" + raop + R"(", "type": 33, "class": 32769, "ttl": 120, "priority": 0, "weight": 0, "port": 7000, "server": ")" + host + "\"}",
        R"({"name": ")" + host + R"(", "type": 1, "class": 32769, "ttl": 60, "address": "10.213.0.1"})",
        R"({"name": ")" + host + R"(", "type": 47, "class": 1, "ttl": 120, "next": ")" + host + R"(", "rdtypes": [1]})",
        R"({"name": ")" + airplay + R"(", "type": 47, "class": 1, "ttl": 4500, "next": ")" + airplay + R"(", "rdtypes": [16, 33]})",
        R"({"name": ")" + raop + R"(", "type": 47, "class": 1, "ttl": 4500, "next": ")" + raop + R"(", "rdtypes": [16, 33]})",
    };
    for (const std::string& e : more)
        EXPECT_NE(decoded.find(e), std::string::npos) << e << "\n" << decoded;
    // AirPlay's records come before RAOP's in every group.
    EXPECT_LT(decoded.find("\"alias\": \"" + airplay), decoded.find("\"alias\": \"" + raop));

    // Our own reader agrees on the counts and the SRV fields.
    MdnsHeader read;
    std::vector<MdnsRecord> entries;
    ASSERT_EQ(ReadMdnsMessage(message.data(), message.size(), &read, &entries), 0);
    EXPECT_EQ(read.answers, 8);
    EXPECT_EQ(read.additionals, 4);
    // Entries from all sections land in one list, here 8 answers plus 4 additionals.
    ASSERT_EQ(entries.size(), 12u);
    // Index 6 is the first SRV record only while the announcement keeps its order; adding or
    // moving a record ahead of it shifts this index.
    EXPECT_EQ(entries[6].type, kMdnsTypeSrv);
    EXPECT_EQ(entries[6].port, 7000);
    EXPECT_EQ(entries[6].target, "00:1a:2b:3c:4d:5e.local");
}

TEST(AirplayAdvertisementTest, AReceiverNameWithDotsStaysOneLabel)
{
    const uint8_t address[4] = {10, 213, 0, 1};
    MdnsHeader header;
    std::vector<MdnsRecord> records;
    RzPelorusMdnsAdvertiseService::Announcement(TwoServices("Room 1.2"), "h.local", address, &header, &records);
    const std::vector<uint8_t> message = Encode(header, records);
    ASSERT_FALSE(message.empty());
    // Both labels happen to be 8 bytes long, "Room 1.2" with its dot included. The hex escapes end
    // where they should because neither "R" nor "_" is a hex digit.
    const std::string label = std::string("\x08Room 1.2\x08_airplay");
    EXPECT_NE(std::search(message.begin(), message.end(), label.begin(), label.end()), message.end());

    // Read back, the dot inside the label is escaped and writes out the same.
    MdnsHeader read;
    std::vector<MdnsRecord> entries;
    ASSERT_EQ(ReadMdnsMessage(message.data(), message.size(), &read, &entries), 0);
    // AirPlay comes first within the group, so the first SRV record found is the one for "Room
    // 1.2" without a device id prefix.
    const auto srv = std::find_if(entries.begin(), entries.end(),
                                  [](const MdnsRecord& e) { return e.type == kMdnsTypeSrv; });
    ASSERT_NE(srv, entries.end());
    // The backslash marks the dot that belongs to the label; the dots between labels stay bare.
    // Without it the name would read as five labels instead of four.
    EXPECT_EQ(srv->name, "Room 1\\.2._airplay._tcp.local");
    std::vector<MdnsRecord> again = {*srv};
    // Writing the escaped name again must give the same 8-byte label, which shows that the writer
    // removes the backslash and does not split at that dot.
    const std::vector<uint8_t> rewritten = Encode(MdnsHeader(), again);
    EXPECT_NE(std::search(rewritten.begin(), rewritten.end(), label.begin(), label.end()), rewritten.end());
}

// A TTL of zero tells listeners to drop the record, so withdrawing the PTR record of each service
// is what takes the receiver off their lists.
TEST(AirplayAdvertisementTest, GoodbyeHasTwoPtrRecordsOfTtlZeroAndTheOwnerOption)
{
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x01};
    MdnsHeader header;
    std::vector<MdnsRecord> records;
    RzPelorusMdnsAdvertiseService::Goodbye(TwoServices("Room"), mac, &header, &records);
    const std::vector<uint8_t> message = Encode(header, records);
    ASSERT_FALSE(message.empty());
    // The first eleven bytes are the OPT record's fixed part, ending in data length 12. The data
    // is option code 4, option length 8, two zero bytes and the six bytes of mac; 4 + 8 gives the
    // 12.
    const std::vector<uint8_t> opt = Bytes({0, 0, 41, 0x05, 0xA0, 0, 0, 0x11, 0x94, 0, 12, 0, 4, 0, 8, 0, 0, 2, 0, 0, 0, 0, 1});
    // Keeps the iterator arithmetic below inside the vector. Comparing against the tail also
    // requires the OPT record to be the last one in the message.
    ASSERT_GE(message.size(), opt.size());
    EXPECT_TRUE(std::equal(opt.begin(), opt.end(), message.end() - static_cast<long>(opt.size())));
    const std::string decoded = DecodeWithZeroconf(message);
    EXPECT_NE(decoded.find(R"("answers": 2, "authorities": 0, "additionals": 1)"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find(R"({"name": "_airplay._tcp.local.", "type": 12, "class": 1, "ttl": 0, "alias": "Room._airplay._tcp.local."})"),
              std::string::npos)
        << decoded;
    EXPECT_NE(decoded.find(R"({"name": "_raop._tcp.local.", "type": 12, "class": 1, "ttl": 0, "alias": "001a2b3c4d5e@Room._raop._tcp.local."})"),
              std::string::npos)
        << decoded;
}

TEST(AirplayAdvertisementTest, ALongReceiverNameGoesOutAsLabelsOfAtMost63Bytes)
{
    const std::vector<MdnsService> services = TwoServices(std::string(300, 'n'));
    const uint8_t address[4] = {10, 0, 0, 1};
    MdnsHeader header;
    std::vector<MdnsRecord> records;
    RzPelorusMdnsAdvertiseService::Announcement(services, "h.local", address, &header, &records);
    const std::vector<uint8_t> message = Encode(header, records);
    ASSERT_FALSE(message.empty());
    EXPECT_NE(DecodeWithZeroconf(message).find("\"alias\": \"" + std::string(63, 'n') + "._airplay._tcp.local.\""),
              std::string::npos);

    // The writer refuses what would not be a label or does not fit.
    MdnsRecord r;
    r.type = kMdnsTypePtr;
    r.rrClass = 1;
    // 64 bytes is one more than a label may hold, as the top two bits of the length byte are
    // reserved for pointers. The writer must report this and not shorten the name itself.
    r.name = std::string(64, 'x') + ".local";
    uint8_t buffer[kMdnsMessageSize];
    EXPECT_EQ(WriteMdnsMessage(MdnsHeader(), {r}, buffer, sizeof(buffer)), -1);
    r.name = "a.local";
    r.target = "b.local";
    const int whole = WriteMdnsMessage(MdnsHeader(), {r}, buffer, sizeof(buffer));
    // Has to be fatal: with a result of -1 the size computed on the next line would wrap to a huge
    // value and no longer describe the buffer.
    ASSERT_GT(whole, 12);
    // One byte less than the message needs must be refused as a whole, not answered with a
    // truncated message.
    EXPECT_EQ(WriteMdnsMessage(MdnsHeader(), {r}, buffer, static_cast<size_t>(whole) - 1), -1);
    // The same record fitted once, so this refusal comes from the total size and not from the
    // record's content.
    std::vector<MdnsRecord> many(200, r);
    EXPECT_EQ(WriteMdnsMessage(MdnsHeader(), many, buffer, sizeof(buffer)), -1);
}

TEST(AirplayAdvertisementTest, ReaderRefusesMalformedMessages)
{
    // Proves first that a well-formed question is accepted, so the refusals below stem from the
    // damage in each case. Several cases are built from this message.
    const std::vector<uint8_t> good = Query("_airplay._tcp.local", kMdnsTypePtr);
    MdnsHeader header;
    std::vector<MdnsRecord> entries;
    ASSERT_EQ(ReadMdnsMessage(good.data(), good.size(), &header, &entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "_airplay._tcp.local");
    EXPECT_EQ(entries[0].type, kMdnsTypePtr);

    // Each label is legal at 63 bytes, but five of them take 5 * 64 = 320 bytes, beyond the 255
    // allowed for a whole name.
    std::vector<uint8_t> longName = Bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 5; ++i) {
        longName.push_back(63);
        longName.insert(longName.end(), 63, 'a');
    }
    longName.insert(longName.end(), {0, 0, 12, 0, 1});
    // The pointer cases start their name at offset 12: 0xC0 12 there points at itself and would
    // loop forever if followed, and 0xC0 14 points ahead of itself. Pointers may only lead
    // backwards, which guarantees that following them ends. 0x41 has the top bits 01, neither a
    // plain length nor a pointer.
    struct Case {
        const char* what;
        // In the two record cases the data length is wrong. The PTR record claims 9 bytes where 3
        // follow. The SRV record claims 7, six for priority, weight and port, which leaves one
        // byte for a target that needs four; those bytes exist in the message but lie outside the
        // record.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"only a header", Bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0})},
        {"no entries", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"pointer to itself", Bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 12, 0, 12, 0, 1})},
        {"pointer forward", Bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 14, 0, 0, 12, 0, 1})},
        {"question cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"label past the end", Bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 9, 'a', 'b'})},
        {"reserved label type", Bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x41, 'a', 0, 0, 12, 0, 1})},
        {"name over 255", longName},
        {"second question missing", [&] {
             std::vector<uint8_t> b = good;
             // The header now promises two questions while the bytes hold one, so the reader has
             // to fail at the end of the data and not return the one it found.
             b[5] = 2;
             return b;
         }()},
        {"record data past the end",
         Bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 'a', 0, 0, 12, 0, 1, 0, 0, 0, 0, 0, 9, 1, 'b', 0})},
        {"SRV target outside its data",
         Bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 'a', 0, 0, 33, 0, 1, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 1,
                2, 'b', 'c', 0})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadMdnsMessage(c.bytes.data(), c.bytes.size(), &header, &entries), -1) << c.what;

    // A pointer back to an earlier name is followed.
    std::vector<uint8_t> twice = Bytes({0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0});
    // Skips the 12 header bytes of the good query, which puts its name at offset 12 again, where
    // the pointer of the second question leads.
    twice.insert(twice.end(), good.begin() + 12, good.end());
    twice.insert(twice.end(), {0xC0, 12, 0, 12, 0, 1});
    ASSERT_EQ(ReadMdnsMessage(twice.data(), twice.size(), &header, &entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "_airplay._tcp.local");
}

TEST(AirplayAdvertisementTest, OnlyExactPtrQuestionsForAServiceTypeAreAnswered)
{
    const std::vector<MdnsService> services = TwoServices("Room");
    // The accepted cases differ in what must not matter: known answers after the question and the
    // top bit of the class. In the refused ones the name or type is not an exact match, even
    // though DNS names usually compare without regard to case.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool answered;
    } cases[] = {
        {"AirPlay PTR", Query("_airplay._tcp.local", kMdnsTypePtr), true},
        {"RAOP PTR", Query("_raop._tcp.local", kMdnsTypePtr), true},
        {"AirPlay PTR with known answers", WithKnownAnswers(Query("_airplay._tcp.local", kMdnsTypePtr)), true},
        {"unicast-response bit", Query("_airplay._tcp.local", kMdnsTypePtr, 0x8001), true},
        {"letter case differs", Query("_AirPlay._tcp.local", kMdnsTypePtr), false},
        {"service enumeration", Query("_services._dns-sd._udp.local", kMdnsTypePtr), false},
        {"instance name", Query("Room._airplay._tcp.local", kMdnsTypePtr), false},
        {"host address", Query("00:1a:2b:3c:4d:5e.local", kMdnsTypeA), false},
        {"type ANY", Query("_airplay._tcp.local", 255), false},
    };
    for (const Case& c : cases) {
        MdnsHeader header;
        std::vector<MdnsRecord> entries;
        // A failed read must not pass for an unanswered question, so each message, including those
        // expected to be ignored, has to parse first.
        ASSERT_EQ(ReadMdnsMessage(c.bytes.data(), c.bytes.size(), &header, &entries), 0) << c.what;
        EXPECT_EQ(RzPelorusMdnsAdvertiseService::AsksFor(services, header, entries), c.answered) << c.what;
    }
    // Our own announcement (a response without questions) is never answered.
    MdnsHeader header;
    std::vector<MdnsRecord> records;
    // Passes no address this time. The announcement still holds PTR records named after the
    // service types, so AsksFor has to tell records from questions and cannot go by name and type
    // alone.
    RzPelorusMdnsAdvertiseService::Announcement(services, "h.local", nullptr, &header, &records);
    const std::vector<uint8_t> own = Encode(header, records);
    std::vector<MdnsRecord> entries;
    ASSERT_EQ(ReadMdnsMessage(own.data(), own.size(), &header, &entries), 0);
    EXPECT_FALSE(RzPelorusMdnsAdvertiseService::AsksFor(services, header, entries));
}

TEST(AirplayAdvertisementTest, AQuestionForTheSameRecordIsAnsweredAtMostOnceASecondPerInterface)
{
    using namespace std::chrono_literals;
    MdnsAnswerPacer pacer;
    // Allow takes the time as an argument, so the cases add offsets to one start point and the
    // test needs no sleeping.
    const auto t0 = MdnsAnswerPacer::Clock::now();
    // The rows share one pacer and depend on their order. The second counts from the last answer
    // given, not from the last question: 999ms is refused, yet 1000ms passes, as it is measured
    // from 0ms. Interface 3 was answered at 100ms, so 1050ms is too early and 1100ms is just
    // enough.
    const struct {
        std::chrono::milliseconds at;
        unsigned interfaceIndex;
        const char* record;
        bool answered;
    } cases[] = {
        {0ms, 2, "_airplay._tcp.local", true},
        {100ms, 2, "_airplay._tcp.local", false}, // the same again at once
        {100ms, 3, "_airplay._tcp.local", true},  // another interface
        {200ms, 2, "_raop._tcp.local", true},     // another record
        {999ms, 2, "_airplay._tcp.local", false},
        {1000ms, 2, "_airplay._tcp.local", true}, // a second later
        {1050ms, 3, "_airplay._tcp.local", false},
        {1100ms, 3, "_airplay._tcp.local", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pacer.Allow(c.interfaceIndex, c.record, t0 + c.at), c.answered) << c.at.count() << " " << c.record;

    // Questions on many interfaces at once: the table stays bounded and the
    // oldest entries go first.
    MdnsAnswerPacer many;
    // The loop runs to kMaxRemembered inclusive, one entry more than the table keeps, so the entry
    // of interface 0 is pushed out.
    for (unsigned i = 0; i <= MdnsAnswerPacer::kMaxRemembered; ++i)
        EXPECT_TRUE(many.Allow(i, "_airplay._tcp.local", t0));
    // The time is still t0, so interface 0 can be allowed again only because it was forgotten, not
    // because a second went by.
    EXPECT_TRUE(many.Allow(0, "_airplay._tcp.local", t0));
    // The newest entry of the loop must have survived both evictions; dropping entries in another
    // order, or clearing the table when full, would let this through.
    EXPECT_FALSE(many.Allow(MdnsAnswerPacer::kMaxRemembered, "_airplay._tcp.local", t0));
}
