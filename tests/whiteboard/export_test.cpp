// Board export and capture in a real window on Xvfb, checked by independent
// readers: poppler (pdfinfo, pdfimages, pdftoppm), ImageMagick (compare,
// identify) and sha256sum. Runs in a mount namespace of its own, where a
// read-only folder is a read-only bind mount.
#include "canvastools.h"
#include "whiteboard/imagemodel.h"
#include "whiteboard/pdfexporter.h"
#include "whiteboard/ishape.h"
#include "whiteboard/quivraapiimpl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItemGrabResult>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using canvastools::CanvasWindow;
using canvastools::drag;

namespace {

// The code stays -1 when the program did not start or finish in time, so a comparison with 0 fails
// in those cases too.
struct ToolRun
{
    int code = -1;
    QString out;
    QString err;
};

// Blocks for up to 60 seconds. Output and error text are kept apart because some tools, compare
// among them, print their result to the error stream.
ToolRun run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    ToolRun result;
    if (!process.waitForFinished(60000))
        return result;
    result.code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString sha256(const QString& path)
{
    // sha256sum prints the hash, spaces and the file name; the part before the first space is the
    // hash.
    return run("sha256sum", {path}).out.section(' ', 0, 0);
}

// The grab is finished by a later render pass, so the picture exists only after ready. Waiting on
// the spy runs the event loop that lets this happen. A refused grab or 10 seconds without the
// signal gives a null image.
QImage grabCanvas(WhiteboardCanvas* canvas)
{
    QSharedPointer<QQuickItemGrabResult> grab = canvas->grabToImage();
    if (!grab)
        return QImage();
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    if (!ready.wait(10000))
        return QImage();
    return grab->image();
}

// A board of three strokes, a rectangle and a text.
void drawBoard(CanvasWindow& w)
{
    // No shape is chosen before the first three drags, so they use the tool a new canvas starts
    // with. The function returns void because the ASSERT macros below need it.
    QWindow* window = &w.window.view;
    drag(window, QPoint(100, 100), QPoint(600, 150));
    drag(window, QPoint(100, 300), QPoint(700, 500));
    drag(window, QPoint(900, 100), QPoint(1000, 600));
    w.canvas->setCurrentShape(QuivraTypes::Rectangle);
    drag(window, QPoint(300, 400), QPoint(800, 650));
    w.canvas->setCurrentShape(QuivraTypes::Text);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(700, 50));
    // Shapes may still be finishing after the last click, so the count is taken only once the
    // canvas is idle.
    ASSERT_TRUE(canvastools::waitIdle(w.canvas, 5000));
    ASSERT_EQ(w.canvas->getShapesNumber(), 5);
}

TEST(BoardExport, GrabModePdfIsOneA1LandscapePageHoldingTheCanvas)
{
    CanvasWindow w(QSize(1280, 720));
    drawBoard(w);
    QTemporaryDir out;
    // Both spies are connected before the export starts, so no signal can slip by.
    QSignalSpy completed(w.canvas, &WhiteboardCanvas::exportToPDFCompleted);
    QSignalSpy failed(w.canvas, &WhiteboardCanvas::exportToPDFFailed);
    // The empty list selects the mode that grabs the canvas itself. The name has no suffix, and
    // the result is expected as board.pdf.
    w.canvas->saveAsPDF(QUrl::fromLocalFile(out.filePath("board")), {});
    EXPECT_TRUE(w.canvas->isExportingPDF());
    w.canvas->saveAsPDF(QUrl::fromLocalFile(out.filePath("second")), {}); // ignored while one runs
    ASSERT_TRUE(completed.wait(3 * PDFExporter::kGrabTimeoutMs));
    EXPECT_EQ(failed.count(), 0);
    const QString pdf = out.filePath("board.pdf");
    EXPECT_EQ(completed.at(0).at(0).toString(), pdf);
    EXPECT_FALSE(w.canvas->isExportingPDF());
    EXPECT_FALSE(QFile::exists(out.filePath("second.pdf")));

    const ToolRun info = run("pdfinfo", {pdf});
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.out.toStdString();
    // pdfinfo names a known paper size in brackets after the numbers. The two captures are width
    // and height in points, and landscape means the first is larger.
    const QRegularExpressionMatch size =
        QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts \\(A1\\)").match(info.out);
    ASSERT_TRUE(size.hasMatch()) << info.out.toStdString();
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble()) << "landscape";

    const ToolRun images = run("pdfimages", {"-list", pdf});
    // The list starts with two heading lines, dropped here. In each row the columns with index 3
    // and 4 are the pixel width and height.
    const QStringList rows = images.out.split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 1) << images.out.toStdString();
    const QStringList columns = rows.first().simplified().split(' ');
    EXPECT_EQ(columns.value(3), "1280");
    EXPECT_EQ(columns.value(4), "720");

    ASSERT_EQ(run("pdfimages", {"-png", pdf, out.filePath("page")}).code, 0);
    const QString canvasPng = out.filePath("canvas.png");
    ASSERT_TRUE(grabCanvas(w.canvas).save(canvasPng));
    // compare writes the error to its error stream, first absolute and then, in brackets, as a
    // share of the full range from 0 to 1. Its exit code is not checked, since it is also nonzero
    // for pictures that merely differ. The output null: discards the difference picture.
    const ToolRun compare = run("compare", {"-metric", "RMSE", out.filePath("page-000.png"), canvasPng, "null:"});
    const QRegularExpressionMatch rmse = QRegularExpression("\\(([0-9.e-]+)\\)").match(compare.err);
    ASSERT_TRUE(rmse.hasMatch()) << compare.err.toStdString();
    EXPECT_LT(rmse.captured(1).toDouble(), 0.05) << compare.err.toStdString();
}

TEST(BoardExport, FileModeFitsEveryPageToItsOwnPicture)
{
    CanvasWindow w;
    QTemporaryDir out;
    const QString wide = itemtools::ffmpegPicture(out, "wide.png", "red", QSize(800, 600));
    const QString tall = itemtools::ffmpegPicture(out, "tall.png", "blue", QSize(300, 900));
    QSignalSpy completed(w.canvas, &WhiteboardCanvas::exportToPDFCompleted);
    // An upper-case suffix counts as present: the file stays pages.PDF and gets no second ending.
    w.canvas->saveAsPDF(QUrl::fromLocalFile(out.filePath("pages.PDF")), {wide, tall});
    ASSERT_TRUE(completed.wait(30000));
    const QString pdf = out.filePath("pages.PDF");
    EXPECT_EQ(completed.at(0).at(0).toString(), pdf);
    EXPECT_TRUE(run("pdfinfo", {pdf}).out.contains(QRegularExpression("Pages:\\s+2\\n")));
    const QStringList rows = run("pdfimages", {"-list", pdf}).out.split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 2);

    // At 10 dots per inch the pages become small pictures named render-1.png and render-2.png.
    ASSERT_EQ(run("pdftoppm", {"-r", "10", "-png", pdf, out.filePath("render")}).code, 0);
    for (int page = 1; page <= 2; ++page) {
        const QImage image(out.filePath(QStringLiteral("render-%1.png").arg(page)));
        ASSERT_FALSE(image.isNull()) << page;
        const int cx = image.width() / 2;
        // One pixel inside the page edge at top and bottom, to keep clear of blending on the
        // outermost row.
        const QRgb top = image.pixel(cx, 1);
        const QRgb bottom = image.pixel(cx, image.height() - 2);
        // Fitted: the picture reaches the top and the bottom of its page.
        if (page == 1) {
            EXPECT_TRUE(itemtools::isRed(top) && itemtools::isRed(bottom));
        } else {
            EXPECT_TRUE(qBlue(top) > 180 && qRed(top) < 80) << page;
            EXPECT_TRUE(qBlue(bottom) > 180 && qRed(bottom) < 80) << page;
        }
        // Filling the height with proportions kept leaves white at the sides. On landscape A1,
        // with a ratio of about 1.41, the 800 by 600 picture at 1.33 covers some 94 percent of the
        // width, about 10 pixels short on each side at this resolution.
        EXPECT_TRUE(itemtools::isWhite(image.pixel(2, image.height() / 2))) << page;
    }
}

TEST(BoardExport, CancelOverAnExistingTargetLeavesItUntouched)
{
    CanvasWindow w;
    QTemporaryDir out;
    const QString target = out.filePath("keep.pdf");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an earlier board\n");
    }
    const QString before = sha256(target);
    QSignalSpy canceled(w.canvas, &WhiteboardCanvas::exportToPDFCanceled);
    QSignalSpy completed(w.canvas, &WhiteboardCanvas::exportToPDFCompleted);
    w.canvas->saveAsPDF(QUrl::fromLocalFile(target), {});
    // Called before the event loop runs again, so the export is canceled while still waiting for
    // its grab.
    w.canvas->cancelExportToPDF();
    ASSERT_TRUE(canceled.wait(3 * PDFExporter::kGrabTimeoutMs));
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(sha256(target), before);
    // Hidden files are listed too, so a temporary file left beside the target would show up.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.pdf"});
    EXPECT_FALSE(w.canvas->isExportingPDF());
}

TEST(BoardExport, DestroyingTheCanvasDuringAnExportIsSafe)
{
    QTemporaryDir out;
    auto w = std::make_unique<CanvasWindow>();
    w->canvas->saveAsPDF(QUrl::fromLocalFile(out.filePath("gone.pdf")), {});
    w->canvas->saveAsImage(QSize(320, 240), "gone", QUrl::fromLocalFile(out.filePath("gone.png")));
    // Both jobs are still pending, as no events were processed since they began. The wait
    // afterwards gives late callbacks the chance to run with the canvas already gone.
    w.reset();
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(out.filePath("gone.pdf")));
}

TEST(BoardExport, SaveAsImageWritesThePngAndReportsFailures)
{
    CanvasWindow w;
    drag(&w.window.view, QPoint(50, 50), QPoint(500, 400));
    ASSERT_TRUE(canvastools::waitIdle(w.canvas, 5000));
    QTemporaryDir out;
    QSignalSpy exported(w.canvas, &WhiteboardCanvas::exportedAsImage);

    w.canvas->saveAsImage(QSize(640, 360), "first", QUrl::fromLocalFile(out.filePath("shot")));
    // Asked for while the first picture is pending, so it is dropped without a signal or a file.
    w.canvas->saveAsImage(QSize(100, 100), "dropped", QUrl::fromLocalFile(out.filePath("dropped")));
    ASSERT_TRUE(exported.wait(10000));
    // A second signal would come after the first, so the count is taken only after this pause.
    QTest::qWait(200);
    ASSERT_EQ(exported.count(), 1);
    EXPECT_EQ(exported.at(0), (QVariantList{out.filePath("shot.png"), "first", 640, 360}));
    const ToolRun identify = run("identify", {out.filePath("shot.png")});
    EXPECT_TRUE(identify.out.contains("PNG 640x360 ")) << identify.out.toStdString();
    EXPECT_FALSE(QFile::exists(out.filePath("dropped.png")));

    // Without a target: a name of our own in the temporary folder, the
    // identifier reduced to a base name.
    exported.clear();
    // An empty size means the canvas at its own size, 640 by 480 here, while the signal still
    // reports the requested 0. The folder parts of the identifier vanish and the space becomes an
    // underscore.
    w.canvas->saveAsImage(QSize(0, 0), "../up/odd name");
    ASSERT_TRUE(exported.wait(10000));
    const QString written = exported.at(0).at(0).toString();
    EXPECT_EQ(QFileInfo(written).absolutePath(), QDir(QDir::tempPath()).absolutePath());
    EXPECT_TRUE(written.endsWith("odd_name.png")) << written.toStdString();
    EXPECT_EQ(exported.at(0).at(2).toInt(), 0);
    EXPECT_TRUE(run("identify", {written}).out.contains("PNG 640x480 "));
    QFile::remove(written);
    // The same path without ".png" is cleared as well; remove simply returns false if there is no
    // such file.
    QFile::remove(written.chopped(4));

    // A read-only folder: a read-only bind mount in this test's mount namespace.
    const QString readOnly = out.filePath("ro");
    QDir().mkpath(readOnly);
    // Two steps, because a plain bind mount ignores the read-only flag until it is remounted.
    // Unlike permission bits, a read-only mount also stops root.
    if (run("mount", {"--bind", readOnly, readOnly}).code != 0
        || run("mount", {"-o", "remount,bind,ro", readOnly}).code != 0)
        GTEST_SKIP() << "no private mount namespace";
    exported.clear();
    w.canvas->saveAsImage(QSize(640, 360), "ro", QUrl::fromLocalFile(readOnly + "/shot.png"));
    ASSERT_TRUE(exported.wait(10000));
    // Failure is reported by an empty path; identifier and size still tell which request it was.
    EXPECT_EQ(exported.at(0), (QVariantList{QString(), "ro", 640, 360}));
    // Unmounted before the temporary folder is destroyed, which could not remove a mount point.
    run("umount", {readOnly});
}

TEST(BoardExport, SnapshotWritesTheWindow)
{
    CanvasWindow w;
    QTemporaryDir out;
    QSignalSpy captured(w.canvas, &WhiteboardCanvas::screenCaptured);
    w.canvas->saveSnapshot(QUrl::fromLocalFile(out.filePath("snap.PnG")));
    ASSERT_TRUE(captured.wait(10000));
    EXPECT_EQ(captured.at(0), (QVariantList{out.filePath("snap.PnG"), true}));
    EXPECT_TRUE(run("identify", {out.filePath("snap.PnG")}).out.contains("PNG 640x480 "));
    EXPECT_EQ(w.canvas->picturesLocation(),
              QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
}

class DesktopCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The root window gets a known colour before the canvas window exists, so the capture can
        // be recognised by its pixels.
        ASSERT_EQ(run("xsetroot", {"-solid", "green"}).code, 0);
        w = std::make_unique<CanvasWindow>(QSize(400, 300));
        // Out of the captured corner, which then shows the root window.
        w->window.view.setPosition(800, 600);
        // The move is carried out by the X server later, and the uncovered corner needs time to be
        // repainted.
        QTest::qWait(300);
    }
    void TearDown() override
    {
        w.reset();
        // The root colour belongs to the display and outlives the test, so it is set back.
        run("xsetroot", {"-solid", "black"});
    }

    QList<ImageModel*> images() const
    {
        QList<ImageModel*> found;
        // The cast gives null for shapes with another kind of model, which are skipped.
        for (IShape* shape : w->canvas->shapeItems())
            if (auto* model = qobject_cast<ImageModel*>(shape->model()))
                found.append(model);
        return found;
    }

    std::unique_ptr<CanvasWindow> w;
};

TEST_F(DesktopCapture, AddsTheScreenAndLeavesNothingBehind)
{
    QSignalSpy finished(w->canvas, &WhiteboardCanvas::captureFinished);
    w->canvas->attachDesktopScreenshot();
    ASSERT_TRUE(finished.wait(10000));
    // The capture signal alone does not mean the board is done with the new image; the shapes are
    // read once no action is in progress.
    ASSERT_TRUE(canvastools::waitIdle(w->canvas, 5000));
    const QList<ImageModel*> found = images();
    ASSERT_EQ(found.size(), 1);
    const QImage picture(found.first()->path());
    ASSERT_EQ(picture.size(), QSize(400, 300));
    const QRgb centre = picture.pixel(200, 150);
    EXPECT_TRUE(qGreen(centre) > 100 && qRed(centre) < 60 && qBlue(centre) < 60) << std::hex << centre;
    const QString folder = w->canvas->captureFolder();
    ASSERT_FALSE(folder.isEmpty());
    // The flags for the current user are reported along with those of the owner, so the value is
    // masked in two groups: all owner bits set, no group or other bits.
    const QFile::Permissions mode = QFileInfo(folder).permissions();
    EXPECT_EQ(mode & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                      | QFile::ExeOther),
              QFile::Permissions()) << "0700";
    // The board's picture was just loaded from its own path, yet no file lies here: what the image
    // shows is kept outside the capture folder.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(DesktopCapture, TwoQuickCapturesAddTwoImages)
{
    QSignalSpy finished(w->canvas, &WhiteboardCanvas::captureFinished);
    w->canvas->attachDesktopScreenshot();
    w->canvas->attachDesktopScreenshot();
    QDeadlineTimer deadline(20000);
    // One wait may see both signals or none within its 200 ms, so the count and the overall 20
    // seconds end the loop. Unlike a second saveAsImage, the second capture is not dropped.
    while (finished.count() < 2 && !deadline.hasExpired())
        finished.wait(200);
    ASSERT_EQ(finished.count(), 2);
    ASSERT_TRUE(canvastools::waitIdle(w->canvas, 5000));
    EXPECT_EQ(images().size(), 2);
    EXPECT_TRUE(QDir(w->canvas->captureFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
