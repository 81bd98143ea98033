#pragma once

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace qvrtc {

// The playback of a remote audio track: decoder, then the audio device
// module's output on the selected device.
class AudioPlaybackBranch
{
public:
    // Links the pad to a new branch in the pipeline; false (and the pad left
    // unlinked) when the engine has no decoder or audio device for it.
    static bool link(GstElement* pipeline, GstPad* pad);
};

} // namespace qvrtc
