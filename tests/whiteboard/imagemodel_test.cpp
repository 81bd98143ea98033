// Image models with real pictures made by ffmpeg: loading at construction,
// loading on a pool worker, unreadable files, destruction during a load, and
// the factory's rule for image files named by shape JSON.
#include "logcapture.h"

#include "app/core/appenvironment.h"
#include "whiteboard/imagemodel.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/workerpool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

// One picture per format, made once for the whole program.
class Pictures : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The data folder (and so the media folder) under a private root.
        qputenv("XDG_DATA_DIRS", dir.filePath("data").toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir.filePath("home").toLocal8Bit());
        QDir().mkpath(dir.filePath("data"));
        nuvel::AppEnvironment::instance()->setupLogging();
        media = nuvel::AppEnvironment::instance()->mediaFolder().absolutePath();
        png = make(media + "/red.png", "red", "64x48");
        jpeg = make(dir.filePath("blue.jpg"), "blue", "320x200");
        outside = make(dir.filePath("outside.png"), "green", "16x16");
        QFile broken(dir.filePath("broken.png"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("\x89PNG\r\n\x1a\n not really");
    }

    static QString make(const QString& path, const char* colour, const char* size)
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                QStringLiteral("color=c=%1:s=%2").arg(colour, size), "-frames:v", "1", path});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
        return path;
    }

    static QTemporaryDir dir;
    static QString media, png, jpeg, outside;
};
QTemporaryDir Pictures::dir;
QString Pictures::media, Pictures::png, Pictures::jpeg, Pictures::outside;

const auto* const kPictures = ::testing::AddGlobalTestEnvironment(new Pictures);

} // namespace

TEST(ImageModelTest, PathGivenToTheConstructorLoadsAtOnce)
{
    ImageModel model(Pictures::png);
    EXPECT_TRUE(model.isLoaded());
    EXPECT_EQ(model.size(), QSizeF(64, 48));
    EXPECT_EQ(model.position(), QPointF(0, 0));
    EXPECT_EQ(model.type(), QuivraTypes::Image);
    EXPECT_EQ(model.currentState(), QuivraTypes::Drawed);
    const QColor pixel = model.image().pixelColor(3, 3); // red, give or take the YUV round trip
    EXPECT_GT(pixel.red(), 240);
    EXPECT_LT(pixel.green(), 16);

    ImageModel missing(Pictures::dir.filePath("nothing.png"));
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.size(), QSizeF(0, 0));

    ImageModel empty;
    EXPECT_EQ(empty.size().width(), ShapeModel::kUnset);
}

TEST(ImageModelTest, SetPathLoadsOnAPoolWorker)
{
    WhiteboardWorkerPool& pool = WhiteboardWorkerPool::instance();
    const int freeBefore = pool.freeCount();
    // The picture comes through a FIFO the test fills only after looking at the
    // pool, so the worker is still reading it then however fast the machine is.
    const QString slow = Pictures::dir.filePath("slow.jpg");
    ASSERT_EQ(mkfifo(QFile::encodeName(slow).constData(), 0600), 0);
    QFile source(Pictures::jpeg);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ImageModel model;
    QSignalSpy loaded(&model, &ImageModel::imageLoaded);
    model.setPath(slow);
    EXPECT_FALSE(model.isLoaded());
    EXPECT_EQ(pool.freeCount(), freeBefore - 1);
    {
        QFile fifo(slow); // opens once the worker has opened its end
        ASSERT_TRUE(fifo.open(QIODevice::WriteOnly));
        fifo.write(source.readAll());
    }
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(model.isLoaded());
    EXPECT_EQ(model.size(), QSizeF(320, 200));
    EXPECT_EQ(model.path(), slow);
    EXPECT_EQ(pool.freeCount(), freeBefore); // given back after the load

    // An unreadable file still signals, but nothing is loaded and the size stays.
    ImageModel broken;
    broken.setSize(QSizeF(5, 5));
    QSignalSpy done(&broken, &ImageModel::imageLoaded);
    broken.setPath(Pictures::dir.filePath("broken.png"));
    ASSERT_TRUE(done.wait(20000));
    EXPECT_FALSE(broken.isLoaded());
    EXPECT_EQ(broken.size(), QSizeF(5, 5));

    // An empty path re-applies the held image at once.
    QSignalSpy again(&model, &ImageModel::imageLoaded);
    model.setPath(QString());
    EXPECT_EQ(again.count(), 1);
    EXPECT_TRUE(model.isLoaded());
}

TEST(ImageModelTest, DestroyingAModelDuringItsLoadIsSafe)
{
    WhiteboardWorkerPool& pool = WhiteboardWorkerPool::instance();
    const int freeBefore = pool.freeCount();
    for (int round = 0; round < 20; ++round) {
        auto model = std::make_unique<ImageModel>();
        QSignalSpy deleted(model.get(), &ImageModel::imageDeleted);
        model->setPath(Pictures::jpeg);
        if (round % 2)
            QThread::msleep(round); // sometimes while the load runs, sometimes before
        model.reset();
    }
    // Late results are dropped with their models; every worker comes back.
    const QDeadlineTimer deadline(20000);
    while (pool.freeCount() != freeBefore && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(pool.freeCount(), freeBefore);
}

TEST(ImageModelTest, FactoryLoadsOnlyFilesInsideTheMediaFolder)
{
    auto create = [](const QString& url) {
        return std::unique_ptr<ShapeModel>(
            ShapeFactory::instance().create(QJsonObject{{"type", 8}, {"url", url}}));
    };
    const auto inside = create(Pictures::png);
    auto* image = static_cast<ImageModel*>(inside.get());
    EXPECT_TRUE(image->isLoaded());
    EXPECT_EQ(image->url(), Pictures::png);

    const auto asFileUrl = create(QUrl::fromLocalFile(Pictures::png).toString());
    EXPECT_TRUE(static_cast<ImageModel*>(asFileUrl.get())->isLoaded());

    LogCapture log;
    for (const QString& url : {Pictures::outside, Pictures::media + "/../../../outside.png",
                               QUrl::fromLocalFile(Pictures::outside).toString(), QStringLiteral("/etc/passwd")}) {
        const auto refused = create(url);
        ASSERT_TRUE(refused) << url.toStdString();
        EXPECT_FALSE(static_cast<ImageModel*>(refused.get())->isLoaded()) << url.toStdString();
        EXPECT_EQ(static_cast<ImageModel*>(refused.get())->url(), url);
    }
    EXPECT_TRUE(log.contains("outside the media folder"));

    // A stored "path" follows the same rule.
    const std::unique_ptr<ShapeModel> byPath(
        ShapeFactory::instance().create(QJsonObject{{"type", 8}, {"path", Pictures::outside}}));
    ASSERT_TRUE(byPath);
    EXPECT_FALSE(static_cast<ImageModel*>(byPath.get())->isLoaded());
}
