#pragma once
// The receiver's own camera and speaker for a test in the pulse rig: the
// engine with its test camera, playout set up on the rig's sink (mute and
// volume answer only then).

#include "app/system/localcamera.h"
#include "rtc/audiomanagerdefault.h"
#include "rtc/qvrtc.h"
#include "rtc/webrtccore.h"
#include "tests/rtc/testcamera.h"

#include "pulsetools.h"

namespace own_media {

inline void start()
{
    qvrtc::WebRTCCore::instance()->setCameraSourceFactory(qvrtc::testCameraFactory());
    qvrtc::QVRtc::instance()->init();
    lumaro_test::Shell("pactl set-default-sink rig_sink");
    lumaro_test::Shell("pactl set-sink-volume rig_sink 100%");
    qvrtc::AudioManagerDefault::instance()->updateDevices();
    qvrtc::AudioManagerDefault::instance()->startPlayout();
}

inline void stop()
{
    nuvel::LocalCamera::instance()->stopCamera();
    qvrtc::AudioManagerDefault::instance()->stopPlayout();
    qvrtc::QVRtc::instance()->deinit();
}

} // namespace own_media
