#pragma once

#include "whiteboard/exportstate.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSize>
#include <QUrl>

class QQuickItem;
class QQuickItemGrabResult;

// Writes a grab of the canvas to a PNG: the grab is made on the GUI thread
// (the exporter's thread), the encoding and the write on the global thread
// pool. The file is replaced only when the write succeeded.
class ImageExporter : public QObject
{
    Q_OBJECT
public:
    ImageExporter(QQuickItem* canvas, QObject* parent = nullptr);
    ~ImageExporter() override;

    // An invalid or 0 x 0 size grabs at the canvas's own size.
    void setTargetSize(QSize size) { m_targetSize = size; }
    // allBoards true does nothing.
    void run(bool allBoards, QUrl url);
    void cancel() { m_state->cancel(); }
    bool isRunning() const { return m_state->isRunning(); }
    void waitForJob() { m_state->waitForJobs(); }

Q_SIGNALS:
    void completed(QString filePath);
    void failed();
    void canceled();

private:
    // GUI thread.
    void exportJob(QString path);
    void onReady(QString path);

    QPointer<QQuickItem> m_canvas;
    ExportStatePtr m_state = std::make_shared<ExportState>();
    QSize m_targetSize;
    QSharedPointer<QQuickItemGrabResult> m_grab; // GUI thread
    QMetaObject::Connection m_readyConnection;
};
