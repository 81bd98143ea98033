#pragma once

#include "whiteboard/exportstate.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QUrl>

class QPagedPaintDevice;
class QPainter;
class QQuickItem;
class QQuickItemGrabResult;

// Writes the board to a PDF on the global thread pool: one A1 landscape page
// per image file given, or one page holding a grab of the canvas. The grab is
// made on the GUI thread (the exporter's thread); painting and writing stay on
// the pool. The file is replaced only when the export finishes.
class PDFExporter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kGrabTimeoutMs = 5000;

    PDFExporter(QQuickItem* canvas, QObject* parent = nullptr);
    ~PDFExporter() override;

    // allBoards true does nothing.
    void run(bool allBoards, QUrl url, QStringList source);
    void cancel() { m_state->cancel(); }
    bool isRunning() const { return m_state->isRunning(); }
    // Returns once the job has left the pool; call cancel first to hurry it.
    void waitForJob() { m_state->waitForJobs(); }

    // Fits image into the page centred, keeping its aspect.
    static void drawFittedImage(QPagedPaintDevice& device, QPainter& painter, const QImage& image);

Q_SIGNALS:
    void completed(QString filePath);
    void failed();
    void canceled();

private:
    struct Grab;
    // Pool thread.
    void exportJob(QString path, QStringList source, std::shared_ptr<Grab> grab);
    // GUI thread.
    void requestGrab(std::shared_ptr<Grab> grab);

    QPointer<QQuickItem> m_canvas; // read on the GUI thread only
    ExportStatePtr m_state = std::make_shared<ExportState>();
    QSharedPointer<QQuickItemGrabResult> m_pendingGrab; // GUI thread
};
