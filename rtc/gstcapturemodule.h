#pragma once

#include "rtc/basevideocaptureimpl.h"

#include <QString>

#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstAppSink GstAppSink;

namespace qvrtc {

// A capture module over a GStreamer source element (a description such as
// "v4l2src device=/dev/video0"): the source's pictures reach an appsink as
// I420 at the requested rate and size, and go to the callback from the
// appsink's streaming thread. A restart changes the caps. Starting blocks
// for up to the start budget: call it on the camera thread only.
class GstCaptureModule : public BaseVideoCaptureImpl
{
public:
    GstCaptureModule(const char* deviceUniqueId, const QString& sourceDescription);
    ~GstCaptureModule() override;

    // How long a source may take to preroll before it counts as failed.
    static constexpr int kStartBudgetMs = 2000;

    std::int32_t StartCapture(const CaptureCapability& capability) override;
    std::int32_t StopCapture() override;
    bool CaptureStarted() override;
    std::int32_t CaptureSettings(CaptureCapability& settings) override;

private:
    static int onNewSample(GstAppSink* sink, void* self);

    QString m_sourceDescription;
    std::mutex m_stateLock;
    GstElement* m_pipeline = nullptr;
};

} // namespace qvrtc
