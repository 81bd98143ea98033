/*
 * Runs file, text and raw transfers over a real pair of connected webrtcbin channels and checks
 * signals, stored files and limits. In most tests a sending manager holds the local end and a
 * receiving one the remote end; hand-made frames go straight onto the local channel to reach the
 * receiver with input the sender would not produce. A file id has to be accepted before its first
 * chunk. Managers signal from worker threads too, so a test has to run the event loop before a
 * Recorder shows anything.
 */
#include "rtc/datachannelmanager.h"

#include <gtest/gtest.h>

#include "app/core/settingsmanager.h"
#include "rtc/datachannelerror.h"
#include "rtc/datachannelframe.h"
#include "rtc/datachannelobserver.h"
#include "rtc/filereceiver.h"
#include "logcapture.h"
#include "runcommand.h"
#include "webrtcbinpair.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <thread>

using namespace qvrtc;

namespace {

constexpr int kDeadlineMs = 60000;

// Bytes from 0 to 250 whose step shifts every seven positions, so a lost or swapped chunk shows up
// in a comparison. The index is multiplied as an int, which limits the size to about 68 million
// bytes.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + i / 7) % 251);
    return bytes;
}

// Makes the parent folders too, and hands the path back so that the call can stand inside another
// one.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The same digest the receiver builds stored names from: SHA-1 of the name in UTF-8, as lower-case
// hex.
QString sha1(const QString& name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Every file under a folder, relative to it.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // Hidden files are included so that a leftover with a leading dot is found as well. Empty
    // folders do not show.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// `sent` is the running total including this chunk, so on a first chunk it equals the data size.
// The second chunk of "1234" and "5678" carries 8.
DataChannelFileEvent fileChunk(const QUuid& id, quint32 total, quint32 sent, const QByteArray& data, bool last,
                               bool cancelled = false)
{
    DataChannelFileEvent event;
    event.cancelled = cancelled;
    event.fileId = id;
    event.fileName = "f.bin";
    event.suffix = "bin";
    event.totalBytes = total;
    event.sentBytes = sent;
    event.data = data;
    event.last = last;
    return event;
}

// The signals of one manager in the order they arrived, on the test's thread.
class Recorder : public QObject
{
public:
    // Each connection names this object as its context, so a signal from a worker is queued to the
    // thread that made the Recorder and waits there for the event loop.
    explicit Recorder(DataChannelManager* manager)
        : manager(manager)
    {
        connect(manager, &DataChannelManager::sendFileProgress, this, [this] { events << "sendProgress"; });
        connect(manager, &DataChannelManager::sendFileCompleted, this, [this] { events << "sendCompleted"; });
        connect(manager, &DataChannelManager::sendFileCanceled, this, [this] { events << "sendCanceled"; });
        connect(manager, &DataChannelManager::fileReceived, this, [this](QUuid, QUrl url) {
            events << "fileReceived";
            urls << url;
        });
        connect(manager, &DataChannelManager::receiveFileProgress, this, [this] { events << "receiveProgress"; });
        connect(manager, &DataChannelManager::receiveFileCompleted, this, [this] { events << "receiveCompleted"; });
        connect(manager, &DataChannelManager::receiveFileCanceled, this, [this] { events << "receiveCanceled"; });
        connect(manager, &DataChannelManager::message, this, [this](QString text) { texts << text; });
        connect(manager, &DataChannelManager::rawData, this, [this](QByteArray data) { raw << data; });
        // An empty record stands for the notice that records were dropped.
        connect(manager, &DataChannelManager::rawDataDropped, this, [this] { raw << QByteArray(); });
        // The error code is fetched when the slot runs, not when the signal was sent.
        connect(manager, &DataChannelManager::error, this,
                [this, manager] { events << QStringLiteral("error:%1").arg(manager->lastError()); });
    }

    int count(const QString& event) const { return events.count(event); }
    // True after an end of either direction, and it stays true until the events are cleared; a
    // test that runs several transfers clears them before each one.
    bool ended() const
    {
        return count("sendCompleted") + count("sendCanceled") + count("receiveCompleted") + count("receiveCanceled") > 0;
    }
    // The events with runs of progress folded into one.
    QStringList folded() const
    {
        QStringList out;
        for (const QString& event : events)
            if (out.isEmpty() || out.last() != event || !event.endsWith("Progress"))
                out << event;
        return out;
    }

    DataChannelManager* manager;
    QStringList events;
    QList<QUrl> urls;
    QStringList texts;
    QList<QByteArray> raw;
};

class DataChannelManagerTest : public ::testing::Test
{
protected:
    // The settings folder goes into the environment before this suite first touches the settings.
    // It is static so that it stays on disk until the process ends.
    static void SetUpTestSuite()
    {
        gst_init(nullptr, nullptr);
        static QTemporaryDir settings;
        qputenv("LUMARO_SETTINGS_DIR", QFile::encodeName(settings.path()));
        nuvel::SettingsManager::instance()->setFileSharing(true);
    }

    void SetUp() override
    {
        downloads = root.filePath("media");
        QDir().mkpath(downloads);
        // The remote channel turns up on another thread, hence the atomic pointer. It exists
        // before it can carry data, so both ends are awaited until open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pair.remote.load() != nullptr; }, kDeadlineMs));
        remote = pair.remote.load();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return pair.readyState(pair.local) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN
                && pair.readyState(remote) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
        }, kDeadlineMs));
        // One test turns sharing off and could stop half-way; this puts it back for whichever test
        // comes next.
        nuvel::SettingsManager::instance()->setFileSharing(true);
    }

    // The local end sends through a manager; the remote end receives into one.
    void makeManagers()
    {
        sender = std::make_unique<DataChannelManager>();
        sender->setDataChannel(pair.local);
        receiver = std::make_unique<DataChannelManager>();
        // The folder is set before the channel, so no frame can arrive while the receiver has
        // nowhere to store it.
        receiver->setDownloadPath(downloads);
        receiver->setDataChannel(remote);
        // The recorders come last and see only what follows, so nothing may be sent before this
        // method is done.
        sent = std::make_unique<Recorder>(sender.get());
        received = std::make_unique<Recorder>(receiver.get());
    }

    // Goes past the sending manager and its flow control. The send takes its own reference to the
    // bytes, so this one is released here.
    void sendRaw(const QByteArray& frame)
    {
        GBytes* bytes = g_bytes_new(frame.constData(), gsize(frame.size()));
        ASSERT_TRUE(gst_webrtc_data_channel_send_data_full(pair.local, bytes, nullptr));
        g_bytes_unref(bytes);
    }

    // The signalled URL holds a bare path without a scheme, so its text works as a file name. The
    // index counts over the whole test, because clearing the events leaves the URLs in place.
    QString storedPath(int index) const { return received->urls.at(index).toString(); }

    // A file id the receiving end accepted, as the call does before it
    // answers an offer.
    QUuid accepted(QUuid id = QUuid::createUuid())
    {
        EXPECT_TRUE(receiver->acceptReceiveFile(id));
        return id;
    }

    // Frames on the channel are handled in order: once this text is out,
    // everything sent before it has been handled.
    void sendMarker(const QString& text)
    {
        // The texts are never cleared, so each marker in a test needs its own wording; a repeated
        // one would be found at once and prove nothing.
        sendRaw(DataChannelFrame::encodeText(text));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received->texts.contains(text); }, kDeadlineMs));
    }

    // Members are destroyed from the last to the first: recorders, then managers, then the folder,
    // and the channel pair that the managers use goes last.
    WebrtcbinPair pair;
    GstWebRTCDataChannel* remote = nullptr;
    QTemporaryDir root;
    QString downloads;
    std::unique_ptr<DataChannelManager> sender;
    std::unique_ptr<DataChannelManager> receiver;
    std::unique_ptr<Recorder> sent;
    std::unique_ptr<Recorder> received;
};

// 16336 bytes less 10 for the name and 3 for the suffix: 16323.
const int kReportChunk = DataChannelFrame::chunkDataBytes(QStringLiteral("report.pdf"), QStringLiteral("pdf"));

TEST_F(DataChannelManagerTest, UploadsArriveByteIdenticalUnderNewNames)
{
    makeManagers();
    // An empty file still takes one frame, and a file of exactly one chunk is not followed by an
    // empty one. 5 MiB is 321 full chunks and a rest, so 322 frames.
    const struct {
        qint64 size;
        int frames;
    } cases[] = {{0, 1}, {kReportChunk, 1}, {kReportChunk + 1, 2}, {5 * 1024 * 1024, 5 * 1024 * 1024 / kReportChunk + 1}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray content = pattern(c.size);
        // The same name every time: each upload gets a new file.
        const QString source = writeFile(root.filePath(QStringLiteral("out%1/report.pdf").arg(index)), content);
        sent->events.clear();
        received->events.clear();
        sender->sendFile(accepted(), QUrl::fromLocalFile(source));
        // The two ends finish independently, so both are awaited before either list is read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent->ended() && received->ended(); }, kDeadlineMs))
            << sent->events.join(' ').toStdString() << " / " << received->events.join(' ').toStdString();
        EXPECT_EQ(sent->folded(), QStringList({"sendProgress", "sendCompleted"}));
        EXPECT_EQ(received->folded(), QStringList({"fileReceived", "receiveProgress", "receiveCompleted"}));
        // The receiver signals progress once for each frame, which makes this a count of frames.
        EXPECT_EQ(received->count("receiveProgress"), c.frames);
        // The first upload gets the plain digest; the second finds that name taken and becomes _1,
        // the third _2.
        const QString expected = index == 0 ? sha1("report.pdf") + ".pdf"
                                            : QStringLiteral("%1_%2.pdf").arg(sha1("report.pdf")).arg(index);
        EXPECT_EQ(storedPath(index), QDir(downloads).filePath(expected));
        EXPECT_TRUE(readFile(storedPath(index)) == content);
        ++index;
    }
}

TEST_F(DataChannelManagerTest, SenderCancelsMidFile)
{
    makeManagers();
    const QString source = writeFile(root.filePath("out/movie.mp4"), pattern(5 * 1024 * 1024));
    const QUuid id = accepted();
    // The direct connection runs the slot in the thread that emits the progress, so the cancel
    // lands in the middle of the file. The atomic flag lets only the first progress cancel.
    std::atomic<bool> once {false};
    QObject::connect(sender.get(), &DataChannelManager::sendFileProgress, sender.get(), [&](QUuid fileId) {
        if (!once.exchange(true))
            sender->cancelSendFile(fileId);
    }, Qt::DirectConnection);
    sender->sendFile(id, QUrl::fromLocalFile(source));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent->ended() && received->ended(); }, kDeadlineMs));
    // Leaves time for a late signal, so that a second ending or progress after the cancel would
    // show in the lists.
    QTest::qWait(500);
    EXPECT_EQ(sent->folded(), QStringList({"sendProgress", "sendCanceled"}));
    EXPECT_EQ(received->folded(), QStringList({"fileReceived", "receiveProgress", "receiveCanceled"}));
    // Only chunks already queued went out before the cancel; none after it.
    EXPECT_LE(sent->count("sendProgress"), DataChannelManager::kMaxQueuedChunks + 2);
    // The receiver had already created the file and written to it; the cancel has to remove it
    // again.
    EXPECT_EQ(filesUnder(downloads), QStringList());
    // The id is free again, once accepted again.
    accepted(id);
    // The cancelled id must not be remembered as dead at either end, so a new file under it goes
    // through.
    sender->sendFile(id, QUrl::fromLocalFile(writeFile(root.filePath("out/small.txt"), "small")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received->count("receiveCompleted") == 1; }, kDeadlineMs));
}

TEST_F(DataChannelManagerTest, ReceiverCancelsMidFile)
{
    makeManagers();
    const QString source = writeFile(root.filePath("out/movie.mp4"), pattern(5 * 1024 * 1024));
    std::atomic<bool> once {false};
    // Cancels from within the receiver's own progress signal, so cancelReceiveFile() must cope
    // with being called while a chunk is being handled.
    QObject::connect(receiver.get(), &DataChannelManager::receiveFileProgress, receiver.get(), [&](QUuid fileId) {
        if (!once.exchange(true))
            receiver->cancelReceiveFile(fileId);
    }, Qt::DirectConnection);
    // What the call does with the remote receiver's cancel message.
    QObject::connect(receiver.get(), &DataChannelManager::receiveFileCanceled, sender.get(),
            [&](QUuid fileId) { sender->cancelSendFile(fileId); }, Qt::DirectConnection);
    sender->sendFile(accepted(), QUrl::fromLocalFile(source));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent->ended() && received->ended(); }, kDeadlineMs));
    QTest::qWait(500);
    EXPECT_EQ(received->folded(), QStringList({"fileReceived", "receiveProgress", "receiveCanceled"}));
    // Only the end of the sender's list is fixed, since how much progress comes before the cancel
    // depends on timing.
    EXPECT_EQ(sent->folded().mid(sent->folded().size() - 1), QStringList({"sendCanceled"}));
    EXPECT_EQ(sent->count("sendCompleted"), 0);
    // The whole file would take 322 frames, so fewer than 321 shows that the sender stopped early
    // instead of running to the end.
    EXPECT_LT(sent->count("sendProgress"), 5 * 1024 * 1024 / kReportChunk);
    EXPECT_EQ(filesUnder(downloads), QStringList());
}

TEST_F(DataChannelManagerTest, ChannelClosingMidFileEndsBothSides)
{
    makeManagers();
    const QString source = writeFile(root.filePath("out/movie.mp4"), pattern(5 * 1024 * 1024));
    sender->sendFile(accepted(), QUrl::fromLocalFile(source));
    // Once progress has been seen, the receiver has an open, partly written file, which is the
    // state the close has to clean up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received->count("receiveProgress") > 0; }, kDeadlineMs));
    // Each end on its own: with data in flight, webrtcbin may take long to
    // tell the far end.
    gst_webrtc_data_channel_close(pair.local);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent->ended(); }, kDeadlineMs)) << sent->events.join(' ').toStdString();
    gst_webrtc_data_channel_close(remote);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received->ended(); }, kDeadlineMs))
        << received->events.join(' ').toStdString();
    QTest::qWait(300);
    // The sender reports an error before its cancel, while the receiver below ends with a cancel
    // alone.
    EXPECT_EQ(sent->folded().mid(sent->folded().size() - 2), QStringList({"error:1", "sendCanceled"}));
    EXPECT_EQ(sent->count("sendCompleted"), 0);
    EXPECT_EQ(received->folded(), QStringList({"fileReceived", "receiveProgress", "receiveCanceled"}));
    EXPECT_EQ(filesUnder(downloads), QStringList());
}

TEST_F(DataChannelManagerTest, HostileNamesStayInsideTheMediaFolder)
{
    makeManagers();
    // The form of a name built from the time, for files that arrive without one.
    const QString time = QStringLiteral("\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d{3}");
    // The digest replaces the whole name, so no separator in it reaches the disk, and the suffix
    // survives only if it is harmless. In the first row the part after the last dot is
    // "/etc/passwd", which is dropped. The last row allows _1 because an earlier unnamed file may
    // have been stored in the same millisecond.
    const struct {
        QString name;
        QString suffix;
        QString stored; // a pattern
    } cases[] = {
        {"../../../etc/passwd", "", sha1("../../../etc/passwd") + "\\."},
        {"evil.sh/../../x", "sh/../../x", sha1("evil.sh/../../x") + "\\."},
        {"/abs/path/a.PNG", "PNG", sha1("/abs/path/a.PNG") + "\\.PNG"},
        {"x.aaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaa", sha1("x.aaaaaaaaaaaaaaaaa") + "\\."},
        {"safe.txt", "", sha1("safe.txt") + "\\.txt"},
        {"", "../../x", time},
        {"", "png", time + "\\.png"},
        {"", "", time + "(_1)?"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " / " + c.suffix.toStdString());
        DataChannelFileEvent event;
        event.fileId = accepted();
        event.fileName = c.name;
        event.suffix = c.suffix;
        event.data = "x";
        event.totalBytes = event.sentBytes = 1;
        event.last = true;
        sendRaw(DataChannelFrame::encode(event));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received->count("receiveCompleted") == index + 1; }, kDeadlineMs))
            << received->events.join(' ').toStdString();
        const QFileInfo stored(storedPath(index));
        EXPECT_EQ(stored.absolutePath(), downloads);
        // The anchors make the pattern cover the whole name; unlike $, \z does not let a trailing
        // newline through.
        EXPECT_TRUE(QRegularExpression("\\A" + c.stored + "\\z").match(stored.fileName()).hasMatch())
            << stored.fileName().toStdString();
        ++index;
    }
    // A name cut at a zero byte, whatever follows it.
    DataChannelFileEvent event;
    event.fileId = accepted();
    event.data = "y";
    event.totalBytes = event.sentBytes = 1;
    event.last = true;
    QByteArray frame = DataChannelFrame::encode(event);
    const QByteArray name("safe.txt\0/../../evil", 20);
    // The event had no name, so its name size at offset 20 is zero. It becomes 20 (0x14), and the
    // 20 bytes are put in behind the header and id, where the name belongs.
    frame.replace(20, 4, QByteArray("\x14\0\0\0", 4));
    frame.insert(30 + 36, name);
    sendRaw(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received->count("receiveCompleted") == index + 1; }, kDeadlineMs));
    // Read up to the zero byte the name is "safe.txt", which the table above already stored once,
    // hence _1.
    EXPECT_EQ(QFileInfo(storedPath(index)).fileName(), sha1("safe.txt") + "_1.txt");
    // Nothing landed anywhere but directly in the media folder.
    for (const QString& file : filesUnder(root.path()))
        EXPECT_TRUE(file.startsWith("media/") && file.count('/') == 1) << file.toStdString();
}

TEST_F(DataChannelManagerTest, RefusedBrokenAndCancelledTransfersLeaveNoFile)
{
    makeManagers();
    // Every chunk made here gets an id of its own; the loop below gives all chunks of a row the id
    // of the first, so that they form one file.
    auto chunk = [](quint32 total, quint32 sent, const QByteArray& data, bool last, bool cancelled = false) {
        return fileChunk(QUuid::createUuid(), total, sent, data, last, cancelled);
    };
    constexpr quint64 kAny = std::numeric_limits<quint64>::max();
    // The size in the first chunk is the one that counts. In the truncated row the last chunk
    // claims 10 bytes sent but only 4 came; in the lowered row 4 of 8 came and a smaller later
    // total does not make that complete; in the reserved row the eighth byte goes past the 7
    // accepted.
    const struct {
        const char* what;
        bool sharing;
        std::vector<DataChannelFileEvent> chunks;
        int error;
        quint64 maxBytes = kAny;
    } cases[] = {
        {"sharing off", false, {chunk(1, 1, "a", true)}, WriteFileError},
        {"past the announced size", true, {chunk(4, 8, "12345678", false), chunk(4, 8, "", true)}, InvalidSizeError},
        {"truncated", true, {chunk(10, 4, "1234", false), chunk(10, 10, "", true)}, InvalidSizeError},
        // A later chunk may not raise what the first announced.
        {"announcement raised", true,
         {chunk(4, 4, "1234", false), chunk(0xffffffffu, 8, "5678", false), chunk(0xffffffffu, 12, "9abc", true)},
         InvalidSizeError},
        {"lowered then ended short", true, {chunk(8, 4, "1234", false), chunk(4, 4, "", true)}, InvalidSizeError},
        {"more than the room reserved", true, {chunk(8, 4, "1234", false), chunk(8, 8, "5678", true)},
         InvalidSizeError, 7},
        // Cancel wins over completion.
        {"last and cancelled", true, {chunk(8, 4, "1234", false), chunk(8, 8, "5678", true, true)}, NoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nuvel::SettingsManager::instance()->setFileSharing(c.sharing);
        received->events.clear();
        // Accepting works even with sharing off; the refusal comes when the first chunk arrives.
        EXPECT_TRUE(receiver->acceptReceiveFile(c.chunks.front().fileId, c.maxBytes));
        for (DataChannelFileEvent event : c.chunks) {
            event.fileId = c.chunks.front().fileId;
            sendRaw(DataChannelFrame::encode(event));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return received->count("receiveCanceled") == 1; }, kDeadlineMs));
        // The chunks behind the failing one may still be on their way, and they must not cause a
        // second cancel.
        QTest::qWait(200);
        if (c.error != NoError)
            EXPECT_TRUE(received->events.contains(QStringLiteral("error:%1").arg(c.error)))
                << received->events.join(' ').toStdString();
        EXPECT_EQ(received->count("receiveCompleted"), 0);
        EXPECT_EQ(received->count("receiveCanceled"), 1);
        EXPECT_EQ(filesUnder(downloads), QStringList());
    }
    nuvel::SettingsManager::instance()->setFileSharing(true);
    // An announced size the disk cannot hold with its margin to spare.
    const QStorageInfo storage(downloads);
    // The largest size the 32-bit field can announce is just under 4 GiB. On a disk with that much
    // room plus 500 MiB to spare nothing would be refused, so the check is left out there.
    if (storage.bytesAvailable() - 500LL * 1024 * 1024 < qint64(0xffffffffu)) {
        received->events.clear();
        const DataChannelFileEvent huge = chunk(0xffffffffu, 1, "a", false);
        accepted(huge.fileId);
        sendRaw(DataChannelFrame::encode(huge));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received->count("receiveCanceled") == 1; }, kDeadlineMs));
        EXPECT_EQ(filesUnder(downloads), QStringList());
    }
}

// A client that skips the offer: whatever it sends under an id never
// accepted is dropped, logged once per id.
TEST_F(DataChannelManagerTest, ChunksOfFilesNeverAcceptedWriteNothing)
{
    makeManagers();
    LogCapture log;
    // Three shapes of unaccepted file: two chunks, a single complete one, and one that is
    // cancelled by its own second frame.
    const QUuid split = QUuid::createUuid();
    const QUuid whole = QUuid::createUuid();
    const QUuid cancelled = QUuid::createUuid();
    sendRaw(DataChannelFrame::encode(fileChunk(split, 8, 4, "1234", false)));
    sendRaw(DataChannelFrame::encode(fileChunk(split, 8, 8, "5678", true)));
    sendRaw(DataChannelFrame::encode(fileChunk(whole, 1, 1, "a", true)));
    sendRaw(DataChannelFrame::encode(fileChunk(cancelled, 8, 4, "1234", false)));
    sendRaw(DataChannelFrame::encode(fileChunk(cancelled, 8, 4, "", false, true)));
    // Without this wait the empty lists below could simply mean that the frames had not been
    // handled yet.
    sendMarker("after");
    EXPECT_EQ(received->events, QStringList());
    EXPECT_EQ(filesUnder(downloads), QStringList());
    for (const QUuid& id : {split, whole, cancelled}) {
        // Two of the ids sent two frames each, yet each id may leave a single line.
        const QStringList lines = log.messages().filter("never accepted").filter(id.toString());
        EXPECT_EQ(lines.size(), 1) << log.lines().join('\n').toStdString();
    }

    // Accepted, the same bytes arrive; once ended, the id needs a new accept.
    accepted(whole);
    sendRaw(DataChannelFrame::encode(fileChunk(whole, 1, 1, "a", true)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received->count("receiveCompleted") == 1; }, kDeadlineMs));
    // The id was used up by the completed file, so this chunk has to be dropped; the stored file
    // still holds "a" at the end.
    sendRaw(DataChannelFrame::encode(fileChunk(whole, 1, 1, "b", true)));
    // Forgotten when cancelled before its first chunk.
    const QUuid withdrawn = accepted();
    receiver->cancelReceiveFile(withdrawn);
    sendRaw(DataChannelFrame::encode(fileChunk(withdrawn, 1, 1, "c", true)));
    sendMarker("again");
    EXPECT_EQ(received->folded(), QStringList({"fileReceived", "receiveProgress", "receiveCompleted"}));
    EXPECT_EQ(filesUnder(downloads).size(), 1);
    EXPECT_EQ(readFile(storedPath(0)), QByteArray("a"));
}

// Accepted files waiting for their first chunk count against the files one
// client may have open.
TEST_F(DataChannelManagerTest, AcceptedFilesAreBounded)
{
    makeManagers();
    QList<QUuid> ids;
    for (int i = 0; i < FileReceiver::kMaxReceiveFiles; ++i)
        ids << accepted();
    // The accepted ids alone use up the limit, although not one chunk has arrived.
    EXPECT_FALSE(receiver->acceptReceiveFile(QUuid::createUuid()));
    EXPECT_FALSE(receiver->acceptReceiveFile(QUuid()));
    // Taking an accepted file still works when full.
    EXPECT_TRUE(receiver->acceptReceiveFile(ids.first()));
    // Cancelling a waiting file gives its place back, which lets exactly one new id in; that id
    // then has to work like any other.
    receiver->cancelReceiveFile(ids.takeFirst());
    const QUuid last = accepted();
    sendRaw(DataChannelFrame::encode(fileChunk(last, 1, 1, "z", true)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received->count("receiveCompleted") == 1; }, kDeadlineMs));
    // The null id forgets every one.
    receiver->cancelReceiveFile(QUuid());
    // A full set of new ids fits only if no old one kept its place, so a single leftover would
    // make one of these fail.
    for (int i = 0; i < FileReceiver::kMaxReceiveFiles; ++i)
        accepted();
}

// Frames as our sender writes them, read by an independent decoder.
TEST_F(DataChannelManagerTest, IndependentDecoderReadsOurFrames)
{
    sender = std::make_unique<DataChannelManager>();
    sender->setDataChannel(pair.local);
    sent = std::make_unique<Recorder>(sender.get());
    DataChannelObserver capture;
    QList<QByteArray> frames;
    // Connected before the observer is put on the channel, so the first frame cannot slip past. No
    // receiving manager takes part; the frames are kept as raw bytes.
    QObject::connect(&capture, &DataChannelObserver::message, [&](QByteArray frame) { frames << frame; });
    capture.registerOn(remote);
    const int chunk = DataChannelFrame::chunkDataBytes("notes.txt", "txt");
    // An empty file, exactly one chunk, one byte more, and 300 KiB, which at 16324 bytes a chunk
    // makes 19 frames.
    for (qint64 size : {qint64(0), qint64(chunk), qint64(chunk) + 1, qint64(300 * 1024)}) {
        SCOPED_TRACE(size);
        frames.clear();
        sent->events.clear();
        QTemporaryDir frameDir;
        const QString source = writeFile(root.filePath(QStringLiteral("s%1/notes.txt").arg(size)), pattern(size));
        sender->sendFile(QUuid::createUuid(), QUrl::fromLocalFile(source));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent->count("sendCompleted") == 1; }, kDeadlineMs));
        // The sender may be done before the last frames reach the far end. It signals progress
        // once per frame, which tells how many to wait for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() == sent->count("sendProgress"); }, kDeadlineMs));
        // Six digits with leading zeros make the order of the names the order of the frames:
        // 000009 comes before 000010.
        for (int i = 0; i < frames.size(); ++i)
            writeFile(QDir(frameDir.path()).filePath(QStringLiteral("%1.bin").arg(i, 6, 10, QChar('0'))), frames.at(i));
        int status = -1;
        // The script gets the frames and the source file; any status but 0 fails the test and
        // prints its output, error stream included.
        const std::string out = lumaro_test::RunCommand(
            "/usr/bin/python3 " LUMARO_SOURCE_DIR "/tests/peers/datachannel_frames.py decode "
                + frameDir.path().toStdString() + " " + source.toStdString() + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << out;
    }
}

// Frames written by an independent encoder, read by our receiver.
TEST_F(DataChannelManagerTest, OurReaderTakesIndependentlyWrittenFrames)
{
    makeManagers();
    const int chunk = DataChannelFrame::chunkDataBytes("photo.jpg", "jpg");
    QStringList sources;
    for (qint64 size : {qint64(0), qint64(chunk), qint64(chunk) + 1, qint64(5 * 1024 * 1024)})
        sources << writeFile(root.filePath(QStringLiteral("p%1/photo.jpg").arg(size)), pattern(size));
    QTemporaryDir frameDir;
    int status = -1;
    const std::string out = lumaro_test::RunCommand("/usr/bin/python3 " LUMARO_SOURCE_DIR
                                                    "/tests/peers/datachannel_frames.py encode "
                                                        + frameDir.path().toStdString() + " "
                                                        + sources.join(' ').toStdString() + " 2>&1",
                                                    &status);
    ASSERT_EQ(status, 0) << out;
    // Sorted by name, since the order of the files is the order in which the frames are sent.
    const QStringList names = QDir(frameDir.path()).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QByteArray frame = readFile(QDir(frameDir.path()).filePath(name));
        // A file frame whose running total equals its own data is the first of its file, so each
        // id is accepted once, just ahead of its first chunk. An empty file fits too, with 0 on
        // both sides.
        if (const auto chunk = DataChannelFrame::readFile(frame); chunk && chunk->sentBytes == quint32(chunk->data.size()))
            accepted(chunk->fileId);
        sendRaw(frame);
        // Keep within the channel's buffer.
        guint64 buffered = 0;
        // These frames do not pass through a manager that would hold them back, so the loop waits
        // here while more than 1 MiB is still unsent.
        do {
            g_object_get(pair.local, "buffered-amount", &buffered, nullptr);
            if (buffered > 1024 * 1024)
                QTest::qWait(5);
        } while (buffered > 1024 * 1024);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return received->count("receiveCompleted") == sources.size() && received->raw.size() == 1;
    }, kDeadlineMs)) << received->events.join(' ').toStdString();
    for (int i = 0; i < sources.size(); ++i)
        EXPECT_TRUE(readFile(storedPath(i)) == readFile(sources.at(i))) << i;
    EXPECT_EQ(received->texts, QStringList({QString::fromUtf8("grüße")}));
    // All 256 byte values, then a zero byte and "tail", 261 bytes in all: zero bytes must neither
    // end nor shorten a raw record.
    QByteArray raw;
    for (int i = 0; i < 256; ++i)
        raw.append(char(i));
    raw.append(QByteArray("\0tail", 5));
    EXPECT_EQ(received->raw.value(0), raw);
}

// Reads the VmRSS line of the process status, which Linux gives in units of 1024 bytes. Returns 0
// if the line is not there.
qint64 residentBytes()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Runs in whatever thread the channel signals from, hence the atomic. The counter has to outlive
// the connection, so the test disconnects before its local variable goes.
void countBytes(GstWebRTCDataChannel*, GBytes* bytes, gpointer total)
{
    static_cast<std::atomic<qint64>*>(total)->fetch_add(qint64(g_bytes_get_size(bytes)));
}

// Run with ASAN_OPTIONS=quarantine_size_mb=16 so freed chunks do not count.
TEST_F(DataChannelManagerTest, LargeFileStreamsInBoundedMemory)
{
    constexpr qint64 kSize = 256LL * 1024 * 1024;
    const QString source = root.filePath("sparse.bin");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing an empty file leaves a hole that reads as zeros, so on file systems with sparse
        // files the 256 MiB take hardly any disk or time to set up.
        ASSERT_TRUE(file.resize(kSize));
    }
    std::atomic<qint64> arrived {0};
    g_signal_connect(remote, "on-message-data", G_CALLBACK(&countBytes), &arrived);
    sender = std::make_unique<DataChannelManager>();
    sender->setDataChannel(pair.local);
    sent = std::make_unique<Recorder>(sender.get());
    const qint64 before = residentBytes();
    qint64 peak = before;
    sender->sendFile(QUuid::createUuid(), QUrl::fromLocalFile(source));
    const bool done = QTest::qWaitFor([&] {
        // The condition is polled over and over, so it also serves to sample the memory while the
        // file is under way.
        peak = std::max(peak, residentBytes());
        return sent->ended();
    }, 14 * kDeadlineMs);
    ASSERT_TRUE(done) << arrived.load();
    EXPECT_EQ(sent->count("sendCompleted"), 1);
    // The upper limit proves the bound, and the check for more than zero proves that the mark was
    // counted at all.
    EXPECT_LE(sender->fileQueueHighWaterMark(), DataChannelManager::kMaxQueuedChunks);
    EXPECT_GT(sender->fileQueueHighWaterMark(), 0);
    // A quarter of the file size: reading the file ahead of the channel without a limit would grow
    // by up to 256 MiB.
    EXPECT_LT(peak - before, 64LL * 1024 * 1024) << "grew by " << (peak - before) / 1024 << " KiB";
    g_signal_handlers_disconnect_by_func(remote, reinterpret_cast<gpointer>(&countBytes), &arrived);
}

void countFrame(GstWebRTCDataChannel*, GBytes*, gpointer count)
{
    static_cast<std::atomic<int>*>(count)->fetch_add(1);
}

// A client streams text, key records and a file while the manager's thread is
// blocked and its channel worker is busy: what waits for the thread stays
// within its bound, the file that lost chunks ends with the receive error, and
// every key the delivered records press is let go.
TEST_F(DataChannelManagerTest, FloodWhileBlockedStaysBoundedAndLeavesNoKeyHeld)
{
    constexpr int kFrames = 5000;
    makeManagers();
    QSignalSpy failed(receiver.get(), &DataChannelManager::receiveFileFailed);
    // A slow slot on the worker keeps it busy, as a full outgoing channel would.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> busy {false};
    // Blocks the first progress signal in the thread that emits it until the promise is kept;
    // later ones pass. The receiver sends a small file of its own below just to set this off.
    QObject::connect(receiver.get(), &DataChannelManager::sendFileProgress, receiver.get(), [&, released] {
        if (!busy.exchange(true))
            released.wait();
    }, Qt::DirectConnection);
    receiver->sendFile(QUuid::createUuid(), QUrl::fromLocalFile(writeFile(root.filePath("out.bin"), "out")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    // Sleeps instead of running the event loop, because handling events here would drain the very
    // queue the test means to fill.
    while (!busy && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(busy);

    std::atomic<int> arrived {0};
    // Counts frames as they reach the remote end, beside the manager's own handler, so it moves on
    // even while the worker is blocked.
    g_signal_connect(remote, "on-message-data", G_CALLBACK(&countFrame), &arrived);
    const QUuid file = accepted();
    const int chunkBytes = DataChannelFrame::chunkDataBytes("f.bin", "bin");
    // 250 chunks, which stay well within the 32-bit size field.
    const quint32 fileBytes = quint32(chunkBytes * (kFrames / 20));
    // 30720 characters, which take 60 KiB as UTF-16 in memory but half of that on the wire as
    // UTF-8.
    const QString text(60 * 1024 / 2, QChar('t'));
    // The bound of what waits for this thread falls between a press and its release.
    const int pressAt = 1;
    // Twice the limit, so the press at frame 1 still gets through while the release comes when the
    // queue is long full.
    const int releaseAt = 2 * DataChannelManager::kMaxPendingEvents;
    quint32 offset = 0;
    for (int i = 0; i < kFrames; ++i) {
        if (i == pressAt) {
            sendRaw(DataChannelFrame::encodeRawData("press k"));
        } else if (i == releaseAt) {
            // The file's first chunk goes out at frame 0 and the rest only after this point, one
            // in every ten frames, so they meet a full queue.
            sendRaw(DataChannelFrame::encodeRawData("release k"));
        } else if ((i == 0 || (i > releaseAt && i % 10 == 0)) && offset < fileBytes) {
            offset += quint32(chunkBytes);
            sendRaw(DataChannelFrame::encode(
                fileChunk(file, fileBytes, offset, QByteArray(chunkBytes, 'f'), offset == fileBytes)));
        } else {
            sendRaw(DataChannelFrame::encodeText(text));
        }
    }
    // This thread stays blocked until every frame reached the receiving end,
    // and until the worker has filled what may wait for it.
    while (arrived < kFrames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_signal_handlers_disconnect_by_func(remote, reinterpret_cast<gpointer>(&countFrame), &arrived);
    ASSERT_EQ(arrived.load(), kFrames);
    // Only now may the worker go on. This thread still handles no events, so all the worker passes
    // on piles up until the mark rises above the limit.
    release.set_value();
    while (receiver->eventQueueHighWaterMark() <= DataChannelManager::kMaxPendingEvents
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // What waits for this thread stays full until it drains: markers go until one gets through.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (received->texts.contains("after"))
            return true;
        sendRaw(DataChannelFrame::encodeText("after"));
        return false;
    }, kDeadlineMs));
    // The wait above ended once the mark was over the limit, so here it must be exactly one more
    // than that.
    EXPECT_LE(receiver->eventQueueHighWaterMark(), DataChannelManager::kMaxPendingEvents + 1);
    EXPECT_LT(received->texts.size(), kFrames);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, kDeadlineMs));
    // Many chunks of the file may be lost, but the failure is reported once, and under the file's
    // own id.
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().first().toUuid(), file);
    EXPECT_TRUE(received->events.contains("error:3")) << received->events.join(' ').toStdString();
    EXPECT_EQ(received->count("receiveCanceled"), 1);
    EXPECT_EQ(received->count("receiveCompleted"), 0);
    EXPECT_EQ(filesUnder(downloads), QStringList());

    // Replays the records as a user of the signals would: a press holds its key, a release lets it
    // go, and a notice of dropped records lets go of all. "press k" leaves k after 6 characters,
    // "release k" after 8.
    QSet<QByteArray> held;
    int notices = 0;
    for (const QByteArray& record : qAsConst(received->raw)) {
        if (record.isEmpty()) {
            ++notices;
            held.clear();
        } else if (record.startsWith("press ")) {
            held.insert(record.mid(6));
        } else {
            held.remove(record.mid(8));
        }
        // If the release did get through, the key would come free without a notice and the test
        // would not show what it is for.
        EXPECT_TRUE(record != "release k") << "the bound was meant to drop it";
    }
    EXPECT_GT(notices, 0);
    // The message is put together only when the check fails, so first() is not called on an empty
    // list.
    EXPECT_TRUE(held.isEmpty()) << held.values().first().toStdString();
}

} // namespace
