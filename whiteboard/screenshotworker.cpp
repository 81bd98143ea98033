/*
 * Cuts a fixed rectangle out of an image handed over earlier and saves it under a fresh name.
 * setCapture must come before process, which otherwise reports failure with an empty path. The
 * result, good or bad, leaves through finished.
 */
#include "whiteboard/screenshotworker.h"

#include "whiteboard/whiteboardlog.h"

#include <QDir>
#include <QUuid>

ScreenshotWorker::ScreenshotWorker(int x, int y, int width, int height, QObject* parent)
    : QObject(parent)
    , m_x(x)
    , m_y(y)
    , m_width(width)
    , m_height(height)
{
}

void ScreenshotWorker::setCapture(const QImage& screen, const QString& folder)
{
    m_screen = screen;
    m_folder = folder;
}

void ScreenshotWorker::process()
{
    if (m_screen.isNull() || m_folder.isEmpty()) {
        Q_EMIT finished(false, QString());
        return;
    }
    const QImage part = m_screen.copy(m_x, m_y, m_width, m_height);
    const QString path = m_folder + QDir::separator() + QUuid::createUuid().toString() + QStringLiteral(".png");
    const bool written = part.save(path);
    if (!written)
        WB_WARN << "cannot write" << path;
    // A failed write still reports the path that was tried, so receivers must look at the flag and
    // not at the path.
    Q_EMIT finished(written, path);
}
