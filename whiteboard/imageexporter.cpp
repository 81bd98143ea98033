/*
 * Exports in three steps: the URL becomes a path, the canvas is grabbed, and once the grab is
 * ready a pool thread encodes and writes the image. The shared state object carries a cancel
 * request across these steps; it is consulted after the grab and again before the file is
 * committed. The outcome of the write is signalled from the pool thread.
 */
#include "whiteboard/imageexporter.h"

#include "whiteboard/boardfiles.h"
#include "whiteboard/whiteboardlog.h"

#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QSaveFile>
#include <QThreadPool>

ImageExporter::ImageExporter(QQuickItem* canvas, QObject* parent)
    : QObject(parent)
    , m_canvas(canvas)
{
}

ImageExporter::~ImageExporter()
{
    // The pool job emits signals through this object, so it must have ended before destruction
    // goes on.
    m_state->cancel();
    m_state->waitForJobs();
}

void ImageExporter::run(bool allBoards, QUrl url)
{
    if (allBoards)
        return;
    // toLocalFile() is empty for anything but a file URL, so a bare path is taken from the URL's
    // text instead.
    QString path = url.toLocalFile();
    if (path.isEmpty())
        path = url.toString();
    exportJob(path);
}

void ImageExporter::exportJob(QString path)
{
    path = boardfiles::pngPath(path);
    QSize size = m_targetSize;
    if (size == QSize(0, 0))
        size = QSize();
    m_grab = m_canvas && m_canvas->window() ? m_canvas->grabToImage(size) : nullptr;
    m_state->set(ExportState::Running);
    if (!m_grab) {
        WB_WARN << "cannot grab the board for" << path;
        m_state->set(ExportState::Failed);
        Q_EMIT failed();
        return;
    }
    m_readyConnection = connect(m_grab.data(), &QQuickItemGrabResult::ready, this, [this, path] { onReady(path); },
                                Qt::DirectConnection);
}

void ImageExporter::onReady(QString path)
{
    disconnect(m_readyConnection);
    const QImage image = m_grab ? m_grab->image() : QImage();
    m_grab.reset();
    const int state = m_state->value();
    if (state == ExportState::CancelRequested) {
        m_state->set(ExportState::Idle);
        Q_EMIT canceled();
        return;
    }
    if (state != ExportState::Running) {
        m_state->set(ExportState::Idle);
        return;
    }
    // Counted before it is queued, so that a wait beginning right away also covers a job that has
    // not started.
    m_state->jobStarted();
    ExportStatePtr exportState = m_state;
    QThreadPool::globalInstance()->start([this, exportState, image, path] {
        // The encoder's result decides: a file that could not be written is a failure.
        QSaveFile file(path);
        int outcome = ExportState::Failed;
        // QSaveFile writes to a temporary file until commit(), so a failed encode or a cancel
        // noticed by then leaves an existing file as it was.
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG"))
            WB_WARN << "cannot write" << path << file.errorString();
        else if (!exportState->finish())
            outcome = ExportState::CancelRequested;
        else if (!file.commit())
            WB_WARN << "cannot write" << path << file.errorString();
        else
            outcome = ExportState::Finished;
        if (outcome != ExportState::Finished)
            file.cancelWriting();
        exportState->set(outcome == ExportState::Finished ? ExportState::Finished : ExportState::Idle);
        if (outcome == ExportState::CancelRequested)
            Q_EMIT canceled();
        else if (outcome == ExportState::Finished)
            Q_EMIT completed(path);
        else
            Q_EMIT failed();
        // Has to come last: once the job counts as ended, the destructor may proceed and this
        // object may be gone.
        exportState->jobEnded();
    });
}
