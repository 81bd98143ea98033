#pragma once

#include "platform/mediaflux/framecapturer.h"

#include <QObject>

#include <memory>

namespace qvrtc {

// Hung on a screen-casting session's video source: re-emits every decoded
// frame, on the thread that delivers it.
class VideoCapturer : public QObject, public mediaflux::FrameCapturer
{
    Q_OBJECT
public:
    VideoCapturer() = default;

    void onDecodedFrame(const std::shared_ptr<mediaflux::VideoDataFrame>& frame, int orientation) override;

Q_SIGNALS:
    void frameReceived(std::shared_ptr<mediaflux::VideoDataFrame> frame, int orientation);
};

} // namespace qvrtc
