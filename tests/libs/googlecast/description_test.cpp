// The device-description answers, the admission table and the tick clock's
// NTP conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libs/googlecast/RembrelAdmission.h"
#include "libs/googlecast/RembrelBytes.h"
#include "libs/googlecast/RembrelDeviceDescription.h"
#include "libs/googlecast/RembrelTickClock.h"
#include "libs/googlecast/public/RembrelTypes.h"

using namespace orvanti::rembrel::sdk;

TEST(DeviceDescriptionTest, DescriptionForItsPathAnd404ForOthers)
{
    const std::string id = "0123456789abcdef0123456789abcdef";
    // The path carries an extra /x in front and is still recognized; the request further down has
    // neither that nor the closing line breaks.
    const std::string answer = WebAnswer("POST /x/ssdp/device-desc.xml HTTP/1.1\r\n\r\n", "10.213.0.1", "A & <B>", id,
                                         "http://scpd.invalid/s.xml");
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // "begins with".
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n"
                           "Application-URL: http://10.213.0.1:1400/apps/\r\n\r\n<?xml version=\"1.0\"?>\r\n",
                           0),
              0u);
    EXPECT_NE(answer.find("\t<friendlyName>A &amp; &lt;B&gt;</friendlyName>\r\n"), std::string::npos);
    // The 32 hex digits are regrouped as 8-4-4-4-12 with dashes.
    EXPECT_NE(answer.find("\t<UDN>uuid:01234567-89ab-cdef-0123-456789abcdef</UDN>\r\n"), std::string::npos);
    EXPECT_NE(answer.find("  <URLBase>http://10.213.0.1:1400</URLBase>\r\n"), std::string::npos);
    EXPECT_NE(answer.find("\t\t<SCPDURL>http://scpd.invalid/s.xml</SCPDURL>\r\n"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.size() - 9), "</root>\r\n");
    // No length is announced, so a client has to take the end of the connection as the end of the
    // body.
    EXPECT_EQ(answer.find("Content-Length"), std::string::npos);

    for (const char* request : {"GET /apps/ HTTP/1.1\r\n", "GET /setup/icon.png HTTP/1.1\r\n"}) {
        const std::string notFound = WebAnswer(request, "10.213.0.1", "Room", id, "");
        EXPECT_EQ(notFound.size(), 86u);
        EXPECT_EQ(notFound, kNotFoundAnswer);
    }
    // An empty request gets no bytes back, not even the 404.
    EXPECT_TRUE(WebAnswer("", "1.2.3.4", "Room", id, "").empty());

    // The description keeps 259 bytes of a long name, cut between characters.
    std::string name(258, 'a');
    // The first two-byte character would take bytes 259 and 260. Keeping 259 bytes would split it,
    // so the name stops at 258.
    name += "\xc3\xa9\xc3\xa9";
    const std::string cut = WebAnswer("GET /ssdp/device-desc.xml HTTP/1.1", "1.2.3.4", name, id, "");
    // The closing tag directly after the last 'a' shows that no half character is left.
    EXPECT_NE(cut.find("<friendlyName>" + std::string(258, 'a') + "</friendlyName>"), std::string::npos);
}

TEST(AdmissionTest, CapsSendersConnectionsAndRequests)
{
    using D = RembrelAdmission::Decision;
    struct Case {
        bool known;
        size_t senders;
        size_t subs;
        D expected;
    };
    // The counts are those before the newcomer: with 7 senders an eighth gets in, with 8 a ninth
    // does not. A known sender is admitted even at 8, since it adds none, and is limited by its
    // own connections instead, where 15 passes and 16 is refused.
    const Case cases[] = {
        {false, 0, 0, D::kAdmit},  {false, 7, 0, D::kAdmit},  {false, 8, 0, D::kTooManySenders},
        {true, 8, 15, D::kAdmit},  {true, 1, 16, D::kTooManySubConnections},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RembrelAdmission::AdmitChannel(c.known, c.senders, c.subs), c.expected);
    EXPECT_EQ(RembrelAdmission::AdmitWebRequest(7), D::kAdmit);
    EXPECT_EQ(RembrelAdmission::AdmitWebRequest(8), D::kTooManyWebRequests);
}

TEST(TickClockTest, NtpConversionsRoundTrip)
{
    // A tick clock reading 5 s when the wall clock says 2024-01-01T00:00:00Z.
    const int64_t unix2024 = 1704067200LL;
    // Microseconds since 1601: 11644473600 is the number of seconds from 1601 to 1970.
    const int64_t wall1601 = (unix2024 + 11644473600LL) * 1000000LL;
    const int64_t epoch = UnixEpochInTicks(5000000, wall1601);
    const NtpTime ntp = TickToNtp(5000000, epoch);
    // NTP counts from 1900, which is 2208988800 s before 1970. The sum 3913056000 still fits into
    // 32 bits unsigned.
    EXPECT_EQ(ntp.seconds, static_cast<uint32_t>(unix2024 + 2208988800LL));
    EXPECT_EQ(ntp.fraction, 0u);
    EXPECT_EQ(NtpToTick(ntp, epoch), 5000000);
    // Ticks that are not whole seconds have to survive the binary fraction. One microsecond is
    // about 4,295 units of 2^-32 s, so correct rounding gives back the exact tick.
    for (int64_t tick : {int64_t(5000001), int64_t(5123457), int64_t(999999999)})
        EXPECT_EQ(NtpToTick(TickToNtp(tick, epoch), epoch), tick);
    const int64_t a = DefaultTickClock::GetInstance()->Now();
    // Two readings may fall into the same tick, so equal is allowed but going backwards is not.
    EXPECT_GE(DefaultTickClock::GetInstance()->Now(), a);
}

TEST(FrameBufferTest, DefaultsAndAssignmentCopyEveryField)
{
    RembrelFrameBuffer fresh;
    EXPECT_EQ(fresh.index, -1);
    EXPECT_EQ(fresh.timestamp, 0.0);
    EXPECT_EQ(fresh.duration, -1.0);
    EXPECT_EQ(fresh.memoryType, 0);
    EXPECT_EQ(fresh.dataType, 23);
    EXPECT_TRUE(fresh.keyFrame);
    EXPECT_EQ(fresh.owner, nullptr);
    // A stack array: the struct must treat `data` as a borrowed pointer, because freeing it on
    // assignment or destruction would fail here.
    char payload[4];
    RembrelFrameBuffer source;
    source.data = payload;
    source.index = 3;
    source.dataType = ENUM_INTERFACE_DATA_OPUS;
    RembrelFrameBuffer moved;
    moved = std::move(source);
    EXPECT_EQ(moved.data, payload);
    EXPECT_EQ(source.data, payload); // the source keeps its payload
    moved = fresh;
    EXPECT_EQ(moved.index, -1);
    EXPECT_EQ(moved.dataType, 23);
}

TEST(BytesTest, HexTextsAndStartCodesAcrossCalls)
{
    std::vector<uint8_t> out;
    EXPECT_EQ(HexToBytes("00ff10", &out), 3u);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
    EXPECT_EQ(HexToBytes("0A0b", &out), 2u);
    // An odd digit count, a character outside hex and an empty text all give 0. "0g" shows that
    // the second digit of a pair is checked as well.
    for (const char* bad : {"0f1", "zz", "", "0g"})
        EXPECT_EQ(HexToBytes(bad, &out), 0u) << bad;

    const uint8_t whole[] = {0x00, 0x00, 0x01, 0x65};
    EXPECT_EQ(FindStartCode(whole, 0, 4, nullptr), 0);
    const uint8_t none[] = {0x65, 0x88, 0x00, 0x02};
    // Not found is reported as the end index, here 4, not as a negative number.
    EXPECT_EQ(FindStartCode(none, 0, 4, nullptr), 4);
    const uint8_t later[] = {0x41, 0x9a, 0x00, 0x00, 0x00, 0x01, 0x41};
    // Zeros stand at 2, 3 and 4, and the 01 at 5. The code is the last three bytes of that run, so
    // it starts at 3.
    EXPECT_EQ(FindStartCode(later, 0, 7, nullptr), 3);

    // A code split over two calls: 00 00 | 01 65, 00 | 00 01 65, 00 00 01 | 65.
    const uint8_t stream[] = {0x11, 0x00, 0x00, 0x01, 0x65, 0x22};
    struct Case {
        size_t split;
        int64_t expected;
    };
    for (const Case c : {Case{3, 1}, Case{2, 1}, Case{4, 1}}) {
        // A new state for each split, so bytes remembered from the previous case cannot complete a
        // code in this one.
        StartCodeState state;
        EXPECT_EQ(FindStartCode(stream, 0, c.split, &state), static_cast<int64_t>(c.split)) << c.split;
        // The code starts at index 1, before the range of this call. The state remembers the tail
        // of the first call, so the result may be smaller than the start index passed in. With the
        // split at 4 all of 00 00 01 was already seen, but it is reported once the byte after it
        // arrives.
        EXPECT_EQ(FindStartCode(stream, c.split, 6, &state), c.expected) << c.split;
    }
}
