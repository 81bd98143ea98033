// The read-ahead ring against the media server on the rig's peer side: a
// 25 MiB file read through the 10 MiB ring over http and https, a connection
// dropped at 40 %, a read far ahead, and a file that disappears mid-play.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "libs/airplay/public/PelorusApi.h"
#include "libs/airplay/urlplayback/mp4/Mp4DownloadRing.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

using namespace orvanti::pelorus::sdk;
using airplaytest::MediaServerPeer;
using airplaytest::RunCommand;

namespace {

constexpr uint64_t kFileBytes = 25 * 1024 * 1024;

class Mp4DownloadRingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/lumaro-ring-XXXXXX";
        dir = ::mkdtemp(pattern);
        root = dir + "/root";
        int status = -1;
        RunCommand("mkdir -p " + root + " && head -c " + std::to_string(kFileBytes) + " /dev/urandom > " + root
                       + "/big.bin",
                   &status);
        ASSERT_EQ(status, 0);
        file = airplaytest::ReadWholeFile(root + "/big.bin");
        ASSERT_TRUE(server.MakeCertificates(dir));
        api = new PelorusApi();
        ASSERT_TRUE(server.Start(root)) << airplaytest::ReadWholeFile(dir + "/server.log");
    }
    static void TearDownTestSuite()
    {
        server.Stop();
        delete api;
        api = nullptr;
        RunCommand("rm -rf '" + dir + "'");
    }

    // Reads [from, to) in pieces of up to 300 KiB, leaving every fifth piece
    // out as the demuxer leaves out gaps; false at the first mismatch.
    static bool ReadThrough(Mp4DownloadRing& ring, uint64_t from, uint64_t to)
    {
        std::mt19937 random(7);
        std::vector<uint8_t> buffer(300 * 1024);
        for (uint64_t at = from, piece = 0; at < to; ++piece) {
            const size_t n = std::min<uint64_t>(1 + random() % buffer.size(), to - at);
            if (piece % 5 != 4) {
                if (ring.Read(buffer.data(), n, at) != Mp4DownloadRing::kRead)
                    return false;
                if (std::memcmp(buffer.data(), file.data() + at, n) != 0)
                    return false;
            }
            at += n;
        }
        return true;
    }

    static inline std::string dir, root, file;
    static inline MediaServerPeer server;
    static inline PelorusApi* api = nullptr;
};

TEST_F(Mp4DownloadRingTest, WholeFileThroughTheRingOverHttpAndHttps)
{
    for (const char* kind : {"http", "https"}) {
        SCOPED_TRACE(kind);
        Mp4DownloadRing ring(nullptr);
        ring.Start(server.Url(kind, "/range/big.bin"), 4096, kFileBytes);
        EXPECT_TRUE(ReadThrough(ring, 4096, kFileBytes));
        uint8_t byte = 0;
        // Behind the bytes already read, or past the end: not the ring's.
        EXPECT_EQ(ring.Read(&byte, 1, 100), Mp4DownloadRing::kNotHeld);
        EXPECT_EQ(ring.Read(&byte, 2, kFileBytes - 1), Mp4DownloadRing::kNotHeld);
    }
}

TEST_F(Mp4DownloadRingTest, DropResumesFromTheNextByte)
{
    Mp4DownloadRing ring(nullptr);
    ring.Start(server.Url("http", "/drop/40/big.bin"), 0, kFileBytes);
    EXPECT_TRUE(ReadThrough(ring, 0, kFileBytes));
    const uint64_t resume = kFileBytes * 40 / 100;
    EXPECT_NE(airplaytest::ReadWholeFile(dir + "/ranges")
                  .find("/drop/40/big.bin bytes=" + std::to_string(resume) + "-" + std::to_string(kFileBytes - 1)),
              std::string::npos);
}

TEST_F(Mp4DownloadRingTest, ReadFarAheadRestartsThereAndDeliversPromptly)
{
    Mp4DownloadRing ring(nullptr);
    ring.Start(server.Url("https", "/range/big.bin"), 0, kFileBytes);
    ASSERT_TRUE(ReadThrough(ring, 0, 65536));
    const uint64_t ahead = 20 * 1024 * 1024 + 65536;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadThrough(ring, ahead, ahead + 1024 * 1024));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_EQ(ring.RangeStart(), ahead);
}

TEST_F(Mp4DownloadRingTest, NotFoundMidPlayReportsTheFailure)
{
    std::atomic<int> failures{0};
    Mp4DownloadRing ring([&failures] { ++failures; });
    ring.Start(server.Url("http", "/gone/1/big.bin"), 0, kFileBytes);
    ASSERT_TRUE(ReadThrough(ring, 0, 65536));
    // The restart far ahead is the second request: 404.
    uint8_t buffer[16];
    EXPECT_EQ(ring.Read(buffer, sizeof(buffer), 22 * 1024 * 1024), Mp4DownloadRing::kFailed);
    EXPECT_EQ(failures.load(), 1);
}

} // namespace
