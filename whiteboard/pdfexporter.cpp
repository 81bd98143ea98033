/*
 * Exports pictures or a canvas grab to a PDF in a pool job, with a shared state object carrying
 * progress, cancel and outcome between the threads. When a grab is needed, the job queues a
 * request to the exporter's thread and waits on a condition variable for the image. Failures only
 * set the state, so each job runs through the same ending, which commits or drops the file and
 * emits one signal.
 */
#include "whiteboard/pdfexporter.h"

#include "whiteboard/boardfiles.h"
#include "whiteboard/whiteboardlog.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// How often a waiting job looks for a cancel.
constexpr int kCancelPollMs = 50;

} // namespace

// The canvas grab handed from the GUI thread to the job.
struct PDFExporter::Grab
{
    std::mutex mutex;
    std::condition_variable delivered;
    bool done = false;
    QImage image;

    // The done flag is set under the lock, so a delivery made before the job starts waiting is not
    // lost.
    void deliver(QImage picture)
    {
        std::lock_guard<std::mutex> lock(mutex);
        image = std::move(picture);
        done = true;
        delivered.notify_all();
    }
};

PDFExporter::PDFExporter(QQuickItem* canvas, QObject* parent)
    : QObject(parent)
    , m_canvas(canvas)
{
}

PDFExporter::~PDFExporter()
{
    // The job uses this object, so destruction has to wait for it; cancelling first keeps the wait
    // short.
    m_state->cancel();
    m_state->waitForJobs();
}

void PDFExporter::run(bool allBoards, QUrl url, QStringList source)
{
    if (allBoards)
        return;
    auto grab = std::make_shared<Grab>();
    const QString path = url.toLocalFile();
    m_state->set(ExportState::Running);
    // The job is counted before it is queued, so that a wait beginning now includes it. It holds
    // its own reference to the state because the exporter may be gone once jobEnded lets the
    // destructor continue.
    m_state->jobStarted();
    ExportStatePtr state = m_state;
    QThreadPool::globalInstance()->start([this, state, path, source, grab] {
        exportJob(path, source, grab);
        state->jobEnded();
    });
}

// Delivers a null image when no grab can be made, so the job fails at once instead of sitting out
// the timeout.
void PDFExporter::requestGrab(std::shared_ptr<Grab> grab)
{
    if (!m_canvas || !m_canvas->window()) {
        grab->deliver(QImage());
        return;
    }
    // Holding the result keeps it alive until its ready signal arrives.
    m_pendingGrab = m_canvas->grabToImage();
    if (!m_pendingGrab) {
        grab->deliver(QImage());
        return;
    }
    connect(m_pendingGrab.data(), &QQuickItemGrabResult::ready, this, [this, grab] {
        grab->deliver(m_pendingGrab ? m_pendingGrab->image() : QImage());
        m_pendingGrab.reset();
    });
}

void PDFExporter::drawFittedImage(QPagedPaintDevice& device, QPainter& painter, const QImage& image)
{
    const int pageWidth = device.width();
    const int pageHeight = device.height();
    const int width = image.isNull() ? 1280 : image.width();
    const int height = image.isNull() ? 720 : image.height();
    // One painter serves several pages, so the last page's transform has to go first. On a page of
    // 2000 by 1400 an image of 1280 by 720 gets the factor min(1.5625, 1.94) = 1.5625 and fills
    // 2000 by 1125 around the centre.
    painter.resetTransform();
    painter.translate(pageWidth / 2, pageHeight / 2);
    const double factor = std::min(double(pageWidth) / width, double(pageHeight) / height);
    painter.scale(factor, factor);
    painter.translate(-(width / 2), -(height / 2));
    if (!image.isNull())
        painter.drawImage(0, 0, image);
}

void PDFExporter::exportJob(QString path, QStringList source, std::shared_ptr<Grab> grab)
{
    path = boardfiles::pdfPath(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        WB_WARN << "cannot write" << path << file.errorString();
        m_state->set(ExportState::Failed);
    }

    if (m_state->isRunning()) {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A1));
        writer.setPageOrientation(QPageLayout::Landscape);
        if (source.isEmpty()) {
            QMetaObject::invokeMethod(this, [this, grab] { requestGrab(grab); }, Qt::QueuedConnection);
            QDeadlineTimer deadline(kGrabTimeoutMs);
            std::unique_lock<std::mutex> lock(grab->mutex);
            // A destructor waiting on the GUI thread would keep the grab from ever arriving, so
            // the state is checked at each poll as well.
            while (!grab->done && m_state->isRunning() && !deadline.hasExpired())
                grab->delivered.wait_for(lock, std::chrono::milliseconds(kCancelPollMs));
            // Copied under the lock, since a late grab may still be delivered after the timeout.
            const bool arrived = grab->done;
            const QImage image = grab->image;
            lock.unlock();
            if (m_state->isRunning()) {
                if (!arrived || image.isNull()) {
                    WB_WARN << "no grab of the board for" << path;
                    m_state->set(ExportState::Failed);
                } else {
                    QPainter painter(&writer);
                    drawFittedImage(writer, painter, image);
                    painter.end();
                }
            }
        } else {
            QPainter painter(&writer);
            for (int i = 0; i < source.size() && m_state->isRunning(); ++i) {
                if (i > 0)
                    writer.newPage();
                // Each page is fitted to its own picture.
                drawFittedImage(writer, painter, QImage(source.at(i)));
            }
            painter.end();
        }
    }

    // A cancel arriving after this point no longer counts.
    if (m_state->finish() && !file.commit()) {
        WB_WARN << "cannot write" << path << file.errorString();
        m_state->set(ExportState::Failed);
    }
    // The outcome is read before the state turns Idle, and Idle is set before the signals, so a
    // receiver no longer finds this job running. The signals leave from the pool thread.
    const int outcome = m_state->value();
    if (outcome != ExportState::Finished)
        file.cancelWriting();
    m_state->set(ExportState::Idle);
    if (outcome == ExportState::CancelRequested)
        Q_EMIT canceled();
    else if (outcome == ExportState::Failed)
        Q_EMIT failed();
    else
        Q_EMIT completed(path);
}
