/*
 * Turns decoded frames into a Qt signal, dropping null ones with a warning so that receivers get
 * only real frames.
 */
#include "rtc/videocapturer.h"

#include <QDebug>

namespace qvrtc {

void VideoCapturer::onDecodedFrame(const std::shared_ptr<mediaflux::VideoDataFrame>& frame, int orientation)
{
    if (!frame) {
        qWarning() << Q_FUNC_INFO << "The frame is not valid.";
        return;
    }
    Q_EMIT frameReceived(frame, orientation);
}

} // namespace qvrtc
