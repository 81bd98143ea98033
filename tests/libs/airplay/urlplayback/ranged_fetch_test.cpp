// Byte-range fetches with a streamed body against the media server on the
// rig's peer side: the complete length of a sparse 3 GiB file, exact ranges
// over http and https, a server without Content-Range, a connection dropped
// mid-body and a file that disappears.
#include <gtest/gtest.h>

#include <fstream>

#include "libs/airplay/public/PelorusApi.h"
#include "libs/airplay/urlplayback/HttpFetch.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

using namespace orvanti::pelorus::sdk;
using airplaytest::MediaServerPeer;
using airplaytest::RunCommand;

namespace {

// The temporary directory, the server and the PelorusApi are made once and held in static members,
// so the tests share them. A test must therefore not change the files under root, and what earlier
// requests did to the server is still in effect.
class RangedFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/lumaro-ranged-XXXXXX";
        dir = ::mkdtemp(pattern);
        root = dir + "/root";
        int status = -1;
        // The random bytes make a shifted or misplaced range compare unequal. truncate gives the
        // sparse file a length of 3 GiB without writing data, and its hole reads back as zeros.
        // The && chain lets one status cover all three steps.
        RunCommand("mkdir -p " + root + " && head -c 2097152 /dev/urandom > " + root + "/random.bin && truncate -s 3G "
                       + root + "/sparse.bin",
                   &status);
        ASSERT_EQ(status, 0);
        file = airplaytest::ReadWholeFile(root + "/random.bin");
        ASSERT_TRUE(server.MakeCertificates(dir));
        api = new PelorusApi();
        ASSERT_TRUE(server.Start(root)) << airplaytest::ReadWholeFile(dir + "/server.log");
    }
    static void TearDownTestSuite()
    {
        // The server stops first because its served files and its log lie in the directory removed
        // below.
        server.Stop();
        delete api;
        api = nullptr;
        RunCommand("rm -rf '" + dir + "'");
    }

    struct Fetched {
        HttpFetchResult result;
        std::string body;
    };
    // A ranged fetch whose sink keeps at most `keep` bytes, then ends it.
    static Fetched Fetch(const std::string& url, long long first, long long last, size_t keep = SIZE_MAX)
    {
        Fetched out;
        HttpFetchRequest request;
        request.url = url;
        request.form = HttpRequestForm::kRanged;
        // A last of -1 leaves the range open at its end, so (0, -1) asks for "bytes=0-".
        request.range = ByteRange(first, last);
        // The body never grows past keep, so the subtraction cannot wrap below zero. With keep
        // 4096 and 4000 bytes held, a block of 1000 adds 96 and the sink returns false to end the
        // fetch. With the default SIZE_MAX it goes on to the end of the body.
        request.streamSink = [&out, keep](const uint8_t* data, size_t length) {
            out.body.append(reinterpret_cast<const char*>(data), std::min(length, keep - out.body.size()));
            return out.body.size() < keep;
        };
        out.result = HttpFetch(request);
        return out;
    }
    static std::string Ranges() { return airplaytest::ReadWholeFile(dir + "/ranges"); }

    static inline std::string dir, root, file;
    static inline MediaServerPeer server;
    static inline PelorusApi* api = nullptr;
};

TEST(RangedRequestText, CarriesTheRangeLine)
{
    EXPECT_EQ(BuildHttpRequest(HttpRequestForm::kRanged, "media.test", "a/b.mp4", nullptr, ByteRange(0, -1).c_str()),
              "GET /a/b.mp4 HTTP/1.1\r\nUser-Agent:orvanti\r\nAccept:*/*\r\nIcy-MetaData:1\r\nHost:media.test\r\n"
              "Range: bytes=0-\r\nConnection:close\r\n\r\n");
    // Both offsets lie above 2147483647, so a 32-bit value on the way would change the text. The
    // second is the last byte of a 3 GiB file, 3 * 2^30 - 1. A null path still yields "/" before
    // the query.
    EXPECT_EQ(BuildHttpRequest(HttpRequestForm::kRanged, "h", nullptr, "q=1", ByteRange(3221225000LL, 3221225471LL).c_str()),
              "GET /?q=1 HTTP/1.1\r\nUser-Agent:orvanti\r\nAccept:*/*\r\nIcy-MetaData:1\r\nHost:h\r\n"
              "Range: bytes=3221225000-3221225471\r\nConnection:close\r\n\r\n");
}

TEST_F(RangedFetchTest, RangesAndTheCompleteLengthOverHttpAndHttps)
{
    for (const char* kind : {"http", "https"}) {
        SCOPED_TRACE(kind);
        // The length of a file above 2 GiB, learnt from the first bytes.
        Fetched sparse = Fetch(server.Url(kind, "/range/sparse.bin"), 0, -1, 4096);
        // Ending the fetch from the sink counts as success, not as a short body.
        ASSERT_EQ(sparse.result.error, HttpFetchError::kNone);
        EXPECT_EQ(sparse.result.status, 206);
        // The LL suffix is needed because 3 << 30 does not fit in an int.
        EXPECT_EQ(sparse.result.head.contentRangeTotal, 3LL << 30);
        EXPECT_EQ(sparse.body, std::string(4096, '\0'));

        Fetched part = Fetch(server.Url(kind, "/range/random.bin"), 1000000, 1999999);
        ASSERT_EQ(part.result.error, HttpFetchError::kNone);
        // The total is the size of the whole file, not the 1,000,000 bytes asked for; both ends of
        // a range are inclusive.
        EXPECT_EQ(part.result.head.contentRangeTotal, 2097152);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing a megabyte of random bytes.
        EXPECT_TRUE(part.body == file.substr(1000000, 1000000));
    }
    EXPECT_NE(Ranges().find("/range/random.bin bytes=1000000-1999999"), std::string::npos);

    Fetched plain = Fetch(server.Url("http", "/norange/random.bin"), 0, -1, 16);
    EXPECT_EQ(plain.result.status, 200);
    // -1 means that the answer gave no complete length, which is not the same as a length of 0.
    EXPECT_EQ(plain.result.head.contentRangeTotal, -1);
}

TEST_F(RangedFetchTest, DropMidBodyIsShortAndTheRestFollowsFromTheNextByte)
{
    Fetched first = Fetch(server.Url("http", "/drop/40/random.bin"), 0, -1);
    EXPECT_EQ(first.result.error, HttpFetchError::kShortBody);
    // The division drops the fraction: 83886080 / 100 gives 838860 bytes.
    ASSERT_EQ(first.body.size(), 2097152u * 40 / 100);
    // Offsets start at 0, so the count of bytes received is also the offset of the first missing
    // one: after bytes 0 to 838859 the next range starts at 838860.
    Fetched rest = Fetch(server.Url("http", "/drop/40/random.bin"), static_cast<long long>(first.body.size()), -1);
    ASSERT_EQ(rest.result.error, HttpFetchError::kNone);
    EXPECT_TRUE(first.body + rest.body == file);
}

TEST_F(RangedFetchTest, FileGoneAfterTwoRequestsAnswers404)
{
    // These two requests use up what /gone/2/ still answers; the third, below, has to go to the
    // same path to meet the 404.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Fetch(server.Url("https", "/gone/2/random.bin"), 0, 99).result.error, HttpFetchError::kNone);
    Fetched gone = Fetch(server.Url("https", "/gone/2/random.bin"), 100, 199);
    EXPECT_EQ(gone.result.error, HttpFetchError::kStatus);
    // The body of an error answer must not reach the sink, or it would be taken for media data.
    EXPECT_TRUE(gone.body.empty());
}

} // namespace
