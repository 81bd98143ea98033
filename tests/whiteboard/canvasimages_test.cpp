// Pictures on the canvas, in a network namespace of their own: local files
// made by ffmpeg, and downloads from a Python peer on an address of a veth
// end. Listeners on loopback and on a link-local address must see no request.
#include "canvastools.h"
#include "networktools.h"
#include "whiteboard/imagemodel.h"
#include "whiteboard/quivraapilistener.h"
#include "whiteboard/remoteimagefetch.h"
#include "whiteboard/whiteboardimagestore.h"
#include "whiteboard/whiteboardmanager.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

using canvastools::CanvasWindow;
using canvastools::waitIdle;

namespace {

// Both addresses are written out again in the suite's set-up, in the commands for the link and in
// the hosts file. A change has to be made in all of those places.
const QString kServerAddress = QStringLiteral("10.77.0.1");
const QString kLinkLocalAddress = QStringLiteral("169.254.7.1");

// The image peer on one address; every request it sees is in its log.
class ImagePeer
{
public:
    // The peer is given no port. It writes the one it has into a file, and the constructor waits
    // for that file, so a constructed peer can be used at once.
    ImagePeer(const QString& address, const QString& root)
    {
        process.start("/usr/bin/python3", {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/whiteboard_image_server.py"),
                                           "--bind", address, "--root", root, "--port-file", folder.filePath("port"),
                                           "--log", folder.filePath("log")});
        EXPECT_TRUE(process.waitForStarted());
        QDeadlineTimer deadline(20000);
        while (!QFileInfo::exists(folder.filePath("port")) && !deadline.hasExpired())
            QTest::qWait(50);
        QFile file(folder.filePath("port"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "peer on " << address.toStdString() << " did not start";
        port = file.readAll().toInt();
    }
    ~ImagePeer()
    {
        // The process is killed and waited for here, so it no longer writes to the log when the
        // folder is removed.
        process.kill();
        process.waitForFinished();
    }
    // The log is read anew on each call, one line per request. A log that cannot be opened counts
    // as no requests.
    QStringList requests() const
    {
        QFile file(folder.filePath("log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Declared before the process and so destroyed after it, which keeps the port and log files in
    // place while the peer runs.
    QTemporaryDir folder;
    QProcess process;
    int port = 0;
};

struct CreatedCounter : QuivraAPIListener
{
    // Keeps the model itself, so that cases can read its size and position. The pointer is good
    // only while the shape exists.
    void onShapeCreated(AddShapeResult result, bool) override { created.append(result.model); }
    void onShapeUpdated(UpdateShapeResult, bool) override {}
    void onShapeRemoved(RemoveShapeResult, bool) override {}
    void onMultipleShapesRemoved(RemoveShapesResult, bool) override {}
    void onShapeTransformed(TransformShapeResult, bool) override {}
    void onMultipleShapesTransformed(TransformShapesResult, bool) override {}
    void onShapeResized(ResizeShapeResult, bool) override {}
    void onSelectionUpdated(UpdateSelectionResult) override {}
    void onCleared() override {}
    void onBackgroundChanged(BackgroundChangedResult) override {}
    void onTextShapeChanged(ShapeModel*, bool) override {}
    void onLockUndoRedo() override { ++locks; }
    void onUnlockUndoRedo() override { ++unlocks; }
    QList<ShapeModel*> created;
    int locks = 0;
    int unlocks = 0;
};

// The nine permission bits, or -1 when the file cannot be read, which matches no real mode and so
// fails a comparison.
int mode(const QString& path)
{
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Pictures in the private folder; a new QDir each time, as QDir keeps its listing.
int keptFiles()
{
    return QDir(canvastools::privateImageFolder()).entryList(QDir::Files).size();
}

} // namespace

class CanvasImagesTest : public ::testing::Test
{
protected:
    // Runs once for the suite. It changes network addresses and mounts, so it needs the namespaces
    // the rig provides. The hosts file must be in place before a case looks up a name.
    static void SetUpTestSuite()
    {
        canvastools::home();
        network_tools::ip("addr add 10.77.0.1/24 dev wb0");
        network_tools::ip("addr add 169.254.7.1/16 dev wb0-p");
        // Names for this namespace only (the rig gives it a mount namespace too).
        hosts = new QTemporaryDir;
        QFile file(hosts->filePath("hosts"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One name leads to the picture server. The others are ordinary names that lead to
        // loopback and to the link-local address, so a check of the URL's text alone would let
        // them through.
        file.write("127.0.0.1 localhost\n10.77.0.1 images.test\n127.0.0.1 sneaky.test\n169.254.7.1 local.test\n");
        file.close();
        QProcess mount;
        // The bind mount lays the temporary file over /etc/hosts without changing the real one.
        mount.start("mount", {"--bind", file.fileName(), "/etc/hosts"});
        ASSERT_TRUE(mount.waitForFinished(10000));
        ASSERT_EQ(mount.exitCode(), 0) << mount.readAllStandardError().toStdString();
        pictures = new QTemporaryDir;
        itemtools::ffmpegPicture(*pictures, "wide.png", "red", {4000, 1000});
        itemtools::ffmpegPicture(*pictures, "image.png", "blue", {100, 100});
        // 20000 pixels wide but small as a file, so it is the picture's dimensions that get it
        // refused, not the size of the download.
        itemtools::ffmpegPicture(*pictures, "toolong.png", "green", {20000, 8});
        // Its header reads as 100x100; the picture data stops early.
        QFile whole(pictures->filePath("image.png"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray png = whole.readAll();
        const int data = png.indexOf("IDAT");
        ASSERT_GT(data, 0);
        QFile cut(pictures->filePath("cut.png"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // In a PNG the chunk's type is followed by its data. Skipping the 4 letters of IDAT and
        // keeping 10 more bytes leaves a valid header with a cut stream.
        cut.write(png.left(data + 4 + 10));
        cut.close();
        // All three peers serve the same folder. A request that wrongly reached a forbidden
        // address would find its picture there, so only the address check can explain an empty
        // log.
        server = new ImagePeer(kServerAddress, pictures->path());
        loopback = new ImagePeer(QStringLiteral("127.0.0.1"), pictures->path());
        linkLocal = new ImagePeer(kLinkLocalAddress, pictures->path());
    }
    static void TearDownTestSuite()
    {
        // The peers go before the folder they serve, and the mount is undone before the file
        // behind it is deleted.
        delete server;
        delete loopback;
        delete linkLocal;
        delete pictures;
        QProcess::execute("umount", {"/etc/hosts"});
        delete hosts;
    }

    QUrl served(const QString& path) const
    {
        return QUrl(QStringLiteral("http://%1:%2/%3").arg(kServerAddress).arg(server->port).arg(path));
    }

    static QTemporaryDir* pictures;
    static QTemporaryDir* hosts;
    static ImagePeer* server;
    static ImagePeer* loopback;
    static ImagePeer* linkLocal;
};

QTemporaryDir* CanvasImagesTest::pictures = nullptr;
QTemporaryDir* CanvasImagesTest::hosts = nullptr;
ImagePeer* CanvasImagesTest::server = nullptr;
ImagePeer* CanvasImagesTest::loopback = nullptr;
ImagePeer* CanvasImagesTest::linkLocal = nullptr;

TEST_F(CanvasImagesTest, LocalPictureShowsAPlaceholderThenTheFittedPicture)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    CreatedCounter listener;
    c->setListener(&listener);
    // Half of this area is the box a picture is fitted into: 960 by 540. For 4000 by 1000 the
    // width decides, with a factor of 0.24, which gives 960 by 240.
    c->setVisibleAreaSize({1920, 1080});
    QSignalSpy flips(c, &WhiteboardCanvas::actionInProgressChanged);

    c->addImage(QUrl::fromLocalFile(pictures->filePath("wide.png")));
    ASSERT_EQ(c->getShapesNumber(), 1);
    IShape* item = c->shapeItems().first();
    // The placeholder is there as soon as addImage returns, before the event loop has run.
    EXPECT_EQ(item->model()->size(), QSizeF(200, 200));
    EXPECT_EQ(item->size(), QSizeF(200, 200));
    EXPECT_EQ(item->position(), QPointF(0, 0));
    EXPECT_EQ(item->currentState(), QuivraTypes::Reading);
    EXPECT_TRUE(c->actionInProgress());
    EXPECT_TRUE(listener.created.isEmpty());

    ASSERT_TRUE(waitIdle(c, 30000));
    ASSERT_EQ(listener.created.size(), 1);
    EXPECT_EQ(item->model()->size(), QSizeF(960, 240));
    EXPECT_EQ(item->size(), QSizeF(960, 240));
    EXPECT_EQ(item->position(), QPointF(0, 0));
    EXPECT_EQ(item->currentState(), QuivraTypes::Reading);
    // One flip when the load begins and one when it ends, matched by one lock and one unlock at
    // the listener.
    EXPECT_EQ(flips.count(), 2);
    EXPECT_EQ(listener.locks, 1);
    EXPECT_EQ(listener.unlocks, 1);
    // Shown fitted: red across the top quarter of the 1920x1080 area only.
    const QImage shown = w.grab();
    // The fitted picture is 240 high, so y = 120 lies inside it and y = 360 below it.
    EXPECT_TRUE(itemtools::isRed(shown.pixel(320, 120))) << std::hex << shown.pixel(320, 120);
    EXPECT_TRUE(itemtools::isWhite(shown.pixel(320, 360))) << std::hex << shown.pixel(320, 360);
    // The item still follows its model after the load.
    item->setCurrentState(QuivraTypes::Selected);
    EXPECT_TRUE(c->hasSelected());
    item->setCurrentState(QuivraTypes::Drawed);
    EXPECT_FALSE(c->hasSelected());

    // Kept in the private folder under the shape's uuid, so a replay finds it.
    const QString kept = qobject_cast<ImageModel*>(item->model())->path();
    EXPECT_EQ(kept, WhiteboardImageStore::pathFor(item->model()->uuid()));
    // The file and its folder are open to the owner alone.
    EXPECT_EQ(mode(kept), 0600);
    EXPECT_EQ(mode(canvastools::privateImageFolder()), 0700);

    // Placed around a point of the visible area.
    c->setVisibleAreaPos({10, 20});
    c->addImage(QUrl::fromLocalFile(pictures->filePath("wide.png")), {500, 500}, true);
    ASSERT_TRUE(waitIdle(c, 30000));
    ASSERT_EQ(listener.created.size(), 2);
    // The point counts from the corner of the visible area: (10, 20) plus (500, 500) is (510,
    // 520). Taking off half of 960 by 240 gives (30, 400) for the top left corner.
    EXPECT_EQ(listener.created.last()->position(), QPointF(30, 400));
    IShape* centred = c->getShape(listener.created.last()->uuid());
    ASSERT_NE(centred, nullptr);
    EXPECT_EQ(centred->position(), QPointF(30, 400));
    EXPECT_EQ(centred->size(), QSizeF(960, 240));
}

// The box is half the area in each direction. A canvas of 640 by 480 gives 320 by 240, so 4000 by
// 1000 becomes 320 by 80. Small pictures are enlarged, as 100 by 100 becomes 540 by 540. Enlarging
// has a limit: a box of 4000 by 2000 has room for about 3555 by 2000, yet 2560 by 1440 stays as it
// is.
TEST_F(CanvasImagesTest, FitBoxUsesTheCanvasUntilTheVisibleAreaIsKnown)
{
    CanvasWindow w(QSize(640, 480));
    EXPECT_EQ(w.canvas->fitImageSize(4000, 1000), QSizeF(320, 80));
    w.canvas->setVisibleAreaSize({1920, 1080});
    EXPECT_EQ(w.canvas->fitImageSize(100, 100), QSizeF(540, 540));
    w.canvas->setVisibleAreaSize({8000, 4000});
    EXPECT_EQ(w.canvas->fitImageSize(2560, 1440), QSizeF(2560, 1440));
}

TEST_F(CanvasImagesTest, ServedPictureIsFetchedFromTheCheckedAddressAndKept)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    CreatedCounter listener;
    c->setListener(&listener);
    c->setVisibleAreaSize({1920, 1080});

    c->addImage(served("image.png"));
    // The action begins with the call, not with the first data, so the board counts as busy for
    // the whole download.
    EXPECT_TRUE(c->actionInProgress());
    ASSERT_TRUE(waitIdle(c, 60000));
    ASSERT_EQ(c->getShapesNumber(), 1);
    ASSERT_EQ(listener.created.size(), 1);
    auto* model = qobject_cast<ImageModel*>(listener.created.first());
    ASSERT_NE(model, nullptr);
    // A square of 100 fitted into the box of 960 by 540 is bounded by the height.
    EXPECT_EQ(model->size(), QSizeF(540, 540));
    EXPECT_EQ(model->path(), WhiteboardImageStore::pathFor(model->uuid()));
    EXPECT_EQ(mode(model->path()), 0600);
    QJsonObject json;
    model->toJson(json);
    EXPECT_FALSE(json.contains("url")) << "the kept file replaces the URL";
    // The peer's log holds the Host header too, here the bare address with its port.
    EXPECT_TRUE(server->requests().contains(
        QStringLiteral("GET /image.png host=%1:%2").arg(kServerAddress).arg(server->port)))
        << server->requests().join('\n').toStdString();
}

TEST_F(CanvasImagesTest, NamedHostIsResolvedOnceAndKeptForTheHostHeader)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    c->addImage(QUrl(QStringLiteral("http://images.test:%1/image.png").arg(server->port)));
    ASSERT_TRUE(waitIdle(c, 60000));
    EXPECT_EQ(c->getShapesNumber(), 1);
    // The connection goes to the address behind the name, but the header must still carry the
    // name, as servers with several sites choose by it.
    EXPECT_TRUE(server->requests().contains(QStringLiteral("GET /image.png host=images.test:%1").arg(server->port)))
        << server->requests().join('\n').toStdString();
}

TEST_F(CanvasImagesTest, RefusedAndFailedPicturesEndTheActionWithoutAnItemOrARequest)
{
    CanvasWindow w;
    WhiteboardCanvas* c = w.canvas;
    c->setVisibleAreaSize({1920, 1080});
    // The peers are shared by the suite and the order of cases is not fixed, so the case compares
    // with what was there when it began.
    const int serverRequests = server->requests().size();
    const int keptBefore = keptFiles();
    const QString local = QString::number(loopback->port);
    const QString linkLocalPort = QString::number(linkLocal->port);
    const QList<QUrl> targets = {
        served("missing.png"),
        served("stall"),
        served("huge"),
        served("redirect"),
        served("toolong.png"),
        QUrl(QStringLiteral("ftp://%1/image.png").arg(kServerAddress)),
        QUrl::fromLocalFile(pictures->filePath("nothing-here.png")),
        QUrl::fromLocalFile(pictures->filePath("cut.png")),
        QUrl("http://127.0.0.1:" + local + "/image.png"),
        QUrl("http://[::ffff:127.0.0.1]:" + local + "/image.png"),
        QUrl("http://localhost:" + local + "/image.png"),
        QUrl("http://0.0.0.0:" + local + "/image.png"),
        QUrl("http://sneaky.test:" + local + "/image.png"),
        QUrl("http://local.test:" + linkLocalPort + "/image.png"),
        QUrl("http://" + kLinkLocalAddress + ":" + linkLocalPort + "/image.png"),
    };
    // The pictures are all asked for before one can finish, so the action count goes up by one for
    // each and the board is idle only after the slowest has ended.
    for (const QUrl& target : targets)
        c->addImage(target);
    EXPECT_TRUE(c->actionInProgress());
    // The stall ends at the transfer time-out.
    ASSERT_TRUE(waitIdle(c, 3 * RemoteImageFetch::kTransferTimeoutMs + 30000));
    EXPECT_EQ(c->getShapesNumber(), 0);
    // Empty logs show that the address was refused before a request was sent, not after an answer
    // came back.
    EXPECT_TRUE(loopback->requests().isEmpty()) << loopback->requests().join('\n').toStdString();
    EXPECT_TRUE(linkLocal->requests().isEmpty()) << linkLocal->requests().join('\n').toStdString();
    const QStringList seen = server->requests().mid(serverRequests);
    // One request each for missing, stall, huge, redirect and toolong. A repeated try or a
    // followed redirect to this server would make it more.
    EXPECT_EQ(seen.size(), 5) << seen.join('\n').toStdString();
    for (const QString& line : seen)
        EXPECT_FALSE(line.startsWith("GET /image.png")) << "no redirect followed";
    EXPECT_TRUE(QDir(canvastools::privateImageFolder()).entryList(QDir::Files).filter("tmp").isEmpty());
    EXPECT_EQ(keptFiles(), keptBefore) << "no copy or download is left behind";
}

// A picture belongs to the board it was asked for on. Cleaning the board or giving the canvas to
// another manager must end its action at once and drop the result whenever it comes.
TEST_F(CanvasImagesTest, PicturesStillComingAreDroppedWhenTheBoardGoes)
{
    for (const bool takeOver : {false, true}) {
        SCOPED_TRACE(takeOver ? "another manager takes the canvas" : "the board is cleaned");
        CanvasWindow w;
        WhiteboardCanvas* c = w.canvas;
        CreatedCounter listener;
        c->setListener(&listener);
        nuvel::WhiteBoardManager next;
        QSignalSpy reported(&next, &nuvel::WhiteBoardManager::shapeCreated);
        const int keptBefore = keptFiles();

        // Three stages at once: a download that never ends, one that can finish, and a local file.
        c->addImage(served("stall"));
        c->addImage(served("image.png"));
        c->addImage(QUrl::fromLocalFile(pictures->filePath("image.png")));
        // A download has no item until it arrives, so only the local picture counts here.
        EXPECT_EQ(c->getShapesNumber(), 1) << "the local picture's placeholder";
        // The local picture loads on its worker meanwhile, so its result is
        // already queued when the board goes.
        QThread::msleep(1000);
        // The sleep ran no event loop, so no result has been delivered yet. A wait that handles
        // events would have put the local picture on the board before it goes.
        if (takeOver)
            next.setCanvas(c);
        else
            c->clean();
        // Checked without waiting: the pending actions end inside the call itself, not when the
        // transfers stop.
        EXPECT_FALSE(c->actionInProgress());
        EXPECT_EQ(listener.locks, 3);
        EXPECT_EQ(listener.unlocks, 3) << "each action ends once, for the listener it began for";

        // A picture asked for on the board shown now arrives; the earlier ones never do.
        c->addImage(served("image.png"));
        ASSERT_TRUE(waitIdle(c, 60000));
        // Extra time with the event loop running, so that a late result from the old board would
        // show up as a second shape or file.
        QTest::qWait(2000);
        EXPECT_EQ(c->getShapesNumber(), 1);
        // After a takeover the reports go to the new manager, which holds and announces the
        // picture, and the first listener hears of no creation.
        if (takeOver) {
            EXPECT_TRUE(listener.created.isEmpty());
            EXPECT_EQ(next.shapes().size(), 1);
            EXPECT_EQ(reported.count(), 1);
        } else {
            EXPECT_EQ(listener.created.size(), 1);
        }
        EXPECT_EQ(keptFiles(), keptBefore + 1) << "only the picture shown is kept";
    }
}

TEST_F(CanvasImagesTest, ACanvasGoneDuringADownloadFreesItsModel)
{
    // The model is handed to the canvas and no item owns it during the download, so the canvas has
    // to free it if it goes first.
    auto* model = new ImageModel();
    QJsonObject json;
    model->toJson(json);
    // The model is sent through JSON to swap its path for a URL, which makes it a picture that
    // still has to be fetched.
    json.remove("path");
    json.insert("url", served("stall").toString());
    model->fromJson(json);
    bool freed = false;
    QObject::connect(model, &QObject::destroyed, [&freed] { freed = true; });
    // Other cases ask for the same path, so the wait below counts from here.
    const int stalls = server->requests().filter("GET /stall").size();
    {
        CanvasWindow w;
        w.canvas->addRemoteImageModel(model, true);
        w.canvas->addImage(served("stall"));
        QDeadlineTimer deadline(30000);
        // Waits until both requests have reached the peer. Closing the window earlier could miss
        // the case of a transfer under way.
        while (server->requests().filter("GET /stall").size() < stalls + 2 && !deadline.hasExpired())
            QTest::qWait(50);
        ASSERT_EQ(server->requests().filter("GET /stall").size(), stalls + 2);
        EXPECT_TRUE(w.canvas->actionInProgress());
        EXPECT_FALSE(freed);
    }
    // The block above destroyed the canvas in mid-download, and the model must already be gone,
    // with no further event loop needed.
    EXPECT_TRUE(freed);
}

TEST_F(CanvasImagesTest, StoredShapeWithAServedUrlReplaysAsTheKeptPicture)
{
    CanvasWindow w;
    nuvel::WhiteBoardManager manager;
    QSignalSpy created(&manager, &nuvel::WhiteBoardManager::shapeCreated);
    // This model never reaches the board. It lends its uuid and its JSON to the stored shape.
    ImageModel remote;
    QJsonObject json;
    remote.toJson(json);
    json.remove("path");
    json.insert("url", served("image.png").toString());
    json.insert("size", QJsonObject{{"width", 100}, {"height", 100}});
    std::unique_ptr<ShapeModel> fromJson(ShapeFactory::instance().create(json));
    ASSERT_TRUE(fromJson);
    // The shape is stored before there is a canvas, so setCanvas has to replay it and start the
    // download. The pointer stays owned by this case.
    manager.addShape(fromJson.get());

    manager.setCanvas(w.canvas);
    ASSERT_TRUE(waitIdle(w.canvas, 60000));
    ASSERT_EQ(w.canvas->getShapesNumber(), 1);
    // The uuid survives the replay. The kept file is named after it, so a new one would lose the
    // picture.
    EXPECT_EQ(w.canvas->shapeItems().first()->model()->uuid(), remote.uuid());
    ASSERT_EQ(manager.shapes().size(), 1);
    // The manager's own record is rewritten once the file is kept, so the next replay reads the
    // file and does not ask the server again.
    EXPECT_FALSE(manager.shapes().first().contains("url"));
    EXPECT_EQ(manager.shapes().first().value("path").toString(), WhiteboardImageStore::pathFor(remote.uuid()));
    // A replayed shape is not a new one, so no creation is announced.
    EXPECT_EQ(created.count(), 0);

    // Clearing the manager also removes the kept file, not just the shape on the canvas.
    manager.clear();
    EXPECT_FALSE(QFileInfo::exists(WhiteboardImageStore::pathFor(remote.uuid())));
    EXPECT_EQ(w.canvas->getShapesNumber(), 0);
}
