#pragma once

#include "platform/mediaflux/framecapturer.h"
#include "platform/mediaflux/videoframe.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QObject>
#include <QPointer>

#include <atomic>

namespace mediaflux {

class QVQTSurfaceItem;

// Holds the latest frame of one video stream for the surface item that shows
// it. `setFrame` may come from any thread; the render-item calls belong to the
// source's own thread.
class QTVideoSource : public QObject {
    Q_OBJECT
public:
    explicit QTVideoSource(QObject* parent = nullptr);
    ~QTVideoSource() override;

    // Keeps a reference to the frame until the next one or `flush`, hands it to
    // the frame capturer (on this thread) and asks the render item to redraw.
    void setFrame(const std::shared_ptr<VideoDataFrame>& frame);
    // Only hands the frame to the frame capturer (on this thread), for a
    // source whose pictures another source draws.
    void captureFrame(const std::shared_ptr<VideoDataFrame>& frame);
    // Drops the held frame; the render item shows nothing until the next one.
    void flush();
    std::shared_ptr<VideoDataFrame> currentFrame() const;

    // Draws this source on `item` (a QVQTSurfaceItem); anything else detaches.
    void setRenderItem(QObject* item);
    void removeRenderItem();
    QObject* getRenderItem() const;

    // Waits for a hook call in progress, so a capturer may be deleted once it
    // has been replaced or cleared. The hook itself may change the capturer.
    void setFrameCapturer(FrameCapturer* capturer);
    FrameCapturer* getFrameCapturer() const;

Q_SIGNALS:
    void renderItemChanged();
    // A new frame (or none after a flush) waits for the render item. Emitted
    // on the source's own thread; frames set meanwhile share one notice.
    void frameUpdated();

private:
    void notify();

    mutable QMutex m_mutex;
    std::shared_ptr<VideoDataFrame> m_frame;
    // Held across hook calls; separate from m_mutex so a hook can read the frame.
    mutable QRecursiveMutex m_capturerMutex;
    FrameCapturer* m_capturer = nullptr;
    QPointer<QVQTSurfaceItem> m_renderItem;
    std::atomic<bool> m_noticePending{false};
};

} // namespace mediaflux
