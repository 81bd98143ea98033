/*
 * Plays a remote audio pad by building a decoder and sink as one bin inside the peer's pipeline.
 * The core supplies both the decoder factory and the device, and the bin is handed to the device
 * before it is started and linked. On false, the pipeline holds no branch.
 */
#include "rtc/audioplaybackbranch.h"

#include "rtc/audiocodecfactory.h"
#include "rtc/loopbackaudiodevice.h"
#include "rtc/webrtccore.h"

#include <QDebug>

#include <gst/gst.h>

namespace qvrtc {

bool AudioPlaybackBranch::link(GstElement* pipeline, GstPad* pad)
{
    WebRTCCore* core = WebRTCCore::instance();
    const std::shared_ptr<AudioDecoderFactory> factory = core->audioDecoderFactory();
    LoopbackAudioDevice* device = core->audioDevice();
    if (!factory || !device)
        return false;
    const std::vector<SdpAudioFormat> formats = factory->GetSupportedDecoders();
    const QString decoder = formats.empty() ? QString() : factory->MakeAudioDecoder(formats.front());
    if (decoder.isEmpty())
        return false;
    // Without a sound server the sink would fail the peer's pipeline.
    if (device->PlayoutDevices() == 0) {
        qWarning() << Q_FUNC_INFO << "No audio output device: remote audio is not played";
        return false;
    }
    const QString description = decoder + QStringLiteral(" ! ") + LoopbackAudioDevice::playbackDescription();
    GError* error = nullptr;
    // TRUE exposes the unlinked end of the chain as a ghost pad, which is the "sink" pad fetched
    // below.
    GstElement* branch = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!branch) {
        qWarning() << Q_FUNC_INFO << "Cannot make the audio playback:" << (error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    g_clear_error(&error);
    // The pipeline takes ownership here, so each later failure sets the branch to NULL before
    // removing it; GStreamer elements must not be disposed of while active.
    gst_bin_add(GST_BIN(pipeline), branch);
    device->addPlayback(branch);
    // Started before linking, so that buffers find active pads.
    if (!gst_element_sync_state_with_parent(branch)) {
        qWarning() << Q_FUNC_INFO << "Cannot start the audio playback";
        gst_element_set_state(branch, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), branch);
        return false;
    }
    GstPad* sinkPad = gst_element_get_static_pad(branch, "sink");
    const bool linked = gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
    gst_object_unref(sinkPad);
    if (!linked) {
        qWarning() << Q_FUNC_INFO << "Cannot link a remote audio pad to the playback";
        gst_element_set_state(branch, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), branch);
        return false;
    }
    return true;
}

} // namespace qvrtc
