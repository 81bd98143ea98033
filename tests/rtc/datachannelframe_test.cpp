/*
 * Pins down the byte layout of data channel frames, the names given to received files and the
 * limit on chunks in flight. The frame tests encode a good frame, then change single header fields
 * by offset and expect the reader to refuse it, so they depend on the exact header positions.
 */
#include "rtc/datachannelframe.h"
#include "rtc/receivedfilename.h"
#include "rtc/sendwindow.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtEndian>

#include <thread>

using namespace qvrtc;

namespace {

// The bytes sent equal the data size, which makes this the first chunk of a file; the total stays
// 100 whatever the data is.
DataChannelFileEvent fileEvent(const QByteArray& data)
{
    DataChannelFileEvent event;
    event.fileId = QUuid("{0f8fad5b-d9cb-469f-a165-70867728950e}");
    event.fileName = QStringLiteral("a.png");
    event.suffix = QStringLiteral("png");
    event.totalBytes = 100;
    event.sentBytes = quint32(data.size());
    event.data = data;
    return event;
}

// Overwrites four bytes in place without a range check, so the frame must reach at least offset +
// 4.
void putU32(QByteArray& frame, int offset, quint32 value)
{
    qToLittleEndian(value, frame.data() + offset);
}

TEST(DataChannelFrameTest, FileChunkLayoutAndRoundTrip)
{
    DataChannelFileEvent event = fileEvent("hello");
    event.last = true;
    const QByteArray frame = DataChannelFrame::encode(event);
    ASSERT_EQ(frame.size(), 30 + 36 + 5 + 3 + 5);
    // Seven little-endian 32-bit fields and two flag bytes: kind at 0, total at 4, sent at 8,
    // chunk size at 12, id size at 16, name size at 20, suffix size at 24, last at 28, cancelled
    // at 29. The id, name, suffix and data follow without separators.
    const QByteArray header = QByteArray::fromHex("01000000" "64000000" "05000000" "05000000" "24000000"
                                                  "05000000" "03000000" "01" "00");
    EXPECT_EQ(frame.left(30).toHex(), header.toHex());
    EXPECT_EQ(frame.mid(30, 36), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(frame.mid(66), "a.pngpnghello");

    const auto read = DataChannelFrame::readFile(frame);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fileId, event.fileId);
    EXPECT_EQ(read->fileName, "a.png");
    EXPECT_EQ(read->suffix, "png");
    EXPECT_EQ(read->data, "hello");
    EXPECT_EQ(read->totalBytes, 100u);
    EXPECT_TRUE(read->last);
    EXPECT_FALSE(read->cancelled);

    QByteArray cancelled = frame;
    DataChannelFrame::setCancelled(cancelled);
    EXPECT_TRUE(DataChannelFrame::readFile(cancelled)->cancelled);

    // A full chunk fills the frame to its fixed size.
    const int room = DataChannelFrame::chunkDataBytes("a.png", "png");
    // 16402 bytes less 30 of header and 36 of id leave 16336 for name, suffix and data together,
    // so a longer name means a smaller chunk.
    EXPECT_EQ(room, 16336 - 5 - 3);
    EXPECT_EQ(DataChannelFrame::encode(fileEvent(QByteArray(room, 'x'))).size(), 16402);
}

TEST(DataChannelFrameTest, MalformedFileChunksAreRefused)
{
    const QByteArray good = DataChannelFrame::encode(fileEvent("data"));
    // The good frame has 78 bytes. In the wrapping rows a 32-bit sum would come out small enough
    // to pass: 75 other bytes plus a suffix size of 0xffffffff - 60 wrap round to 14.
    const struct {
        const char* what;
        int offset; // -1: cut the frame to `value` bytes
        quint32 value;
    } cases[] = {
        {"shorter than the header", -1, 29},
        {"header only", -1, 30},
        {"one byte short", -1, quint32(good.size() - 1)},
        {"id size 35", 16, 35},
        {"id size 37", 16, 37},
        {"chunk size past the end", 12, 5},
        {"chunk size wraps 32 bits", 12, 0xffffffffu},
        {"name size wraps 32 bits", 20, 0xfffffffeu},
        {"suffix size wraps 32 bits", 24, 0xffffffffu - 60},
        {"kind 2", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray frame = good;
        if (c.offset < 0)
            frame.truncate(int(c.value));
        else
            putU32(frame, c.offset, c.value);
        EXPECT_FALSE(DataChannelFrame::readFile(frame));
    }
    // Both changes keep the id at 36 characters, so only its text can be the reason for the
    // refusal.
    QByteArray badId = good;
    badId.replace(30, 4, "zzzz");
    EXPECT_FALSE(DataChannelFrame::readFile(badId));
    QByteArray braces = good;
    braces.replace(30, 1, "{");
    EXPECT_FALSE(DataChannelFrame::readFile(braces));
}

TEST(DataChannelFrameTest, TextAndRawPayloads)
{
    EXPECT_EQ(DataChannelFrame::encodeText("hi").toHex(), QByteArray("02000000020000006869"));
    EXPECT_EQ(DataChannelFrame::readText(DataChannelFrame::encodeText("hi"))->text, "hi");
    // Text ends at a zero byte; raw data does not.
    const QByteArray withZero("ab\0cd", 5);
    // Text and raw frames share one layout (kind, size, bytes), so changing the kind turns one
    // into the other.
    QByteArray text = DataChannelFrame::encodeRawData(withZero);
    putU32(text, 0, DataChannelFrame::Text);
    EXPECT_EQ(DataChannelFrame::readText(text)->text, "ab");
    EXPECT_EQ(DataChannelFrame::readRawData(DataChannelFrame::encodeRawData(withZero))->data, withZero);
    QByteArray tooLong = DataChannelFrame::encodeRawData("abc");
    putU32(tooLong, 4, 0xffffffffu);
    EXPECT_FALSE(DataChannelFrame::readRawData(tooLong));
    // One byte is announced, which needs nine in all, but the frame ends inside the size field.
    EXPECT_FALSE(DataChannelFrame::readRawData(QByteArray("\3\0\0\0\1\0", 6)));
    // The kind takes four bytes; a shorter frame reads as 0.
    EXPECT_EQ(DataChannelFrame::kind(QByteArray("\7\0\0", 3)), 0u);
    EXPECT_EQ(DataChannelFrame::kind(QByteArray("\7\0\0\0", 4)), 7u);
}

TEST(ReceivedFileNameTest, SuffixesAndCandidates)
{
    // Sixteen letters are the longest suffix kept. A bad suffix is dropped whole, not shortened or
    // cleaned, and the case of a good one stays.
    const struct {
        const char* suffix;
        const char* kept;
    } suffixes[] = {{"png", "png"}, {"PNG", "PNG"}, {"mp4", "mp4"}, {"aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa"},
                    {"aaaaaaaaaaaaaaaaa", ""}, {"", ""}, {"/etc/passwd", ""}, {"..", ""}, {"p g", ""},
                    {"tar.gz", ""}, {"png\n", ""}, {"ä", ""}};
    for (const auto& s : suffixes)
        EXPECT_EQ(ReceivedFileName::safeSuffix(QString::fromUtf8(s.suffix)), QString::fromUtf8(s.kept)) << s.suffix;
    EXPECT_EQ(ReceivedFileName::suffixOf("a.b.c"), "c");
    EXPECT_EQ(ReceivedFileName::suffixOf("abc"), "");

    const QString digest =
        QCryptographicHash::hash("report.pdf", QCryptographicHash::Sha1).toHex();
    // Used when the sender gave no name: month-day-year, then the time down to three digits of
    // milliseconds.
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 30, 5, 42));
    // Without a suffix, the first attempt on a named file ends in a bare dot, while later attempts
    // and unnamed files have none.
    const struct {
        const char* name;
        const char* suffix;
        int attempt;
        QString expected;
    } candidates[] = {
        {"report.pdf", "pdf", 0, digest + ".pdf"},
        {"report.pdf", "pdf", 2, digest + "_2.pdf"},
        {"report.pdf", "", 0, digest + "."},
        {"report.pdf", "", 1, digest + "_1"},
        {"", "png", 0, "12-16-2026-09-30-05-042.png"},
        {"", "", 0, "12-16-2026-09-30-05-042"},
        {"", "", 3, "12-16-2026-09-30-05-042_3"},
    };
    for (const auto& c : candidates)
        EXPECT_EQ(ReceivedFileName::candidate(c.name, c.suffix, now, c.attempt), c.expected) << c.name << c.attempt;
}

TEST(ReceivedFileNameTest, NeverReusesAnExistingFile)
{
    QTemporaryDir folder;
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        // An empty suffix is taken from the name here, hence ".txt". The file comes back open and
        // stays on disk, so the next round has to move on to another number.
        const auto file = ReceivedFileName::create(QDir(folder.path()), "../x.txt", "");
        ASSERT_TRUE(file);
        file->write("1");
        names << QFileInfo(*file).fileName();
        EXPECT_EQ(QFileInfo(*file).absolutePath(), QDir(folder.path()).canonicalPath());
    }
    EXPECT_EQ(names.at(1), names.at(0).chopped(4) + "_1.txt");
    EXPECT_EQ(names.at(2), names.at(0).chopped(4) + "_2.txt");
    EXPECT_FALSE(ReceivedFileName::create(QDir(folder.filePath("missing")), "a.txt", ""));
}

// Three acquires are paired with three releases, one of them in the thread; waitDrained() returns
// only when all are given back.
TEST(SendWindowTest, BoundsWhatIsInFlight)
{
    SendWindow window(2);
    ASSERT_TRUE(window.acquire());
    ASSERT_TRUE(window.acquire());
    std::thread reader([&] {
        EXPECT_TRUE(window.acquire()); // waits for the release below
        window.release();
    });
    // Gives the thread time to reach its acquire while the window is full. A mark of 2 at the end
    // shows that it did not get in early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window.release();
    reader.join();
    window.release();
    window.waitDrained();
    EXPECT_EQ(window.highWaterMark(), 2);
    window.abort();
    EXPECT_FALSE(window.acquire());
}

} // namespace
