#pragma once

#include <QString>

namespace qvrtc {

// Text rewrites of every local offer and answer before it is set and sent.
// Lines are split at CR LF keeping empty parts, so the trailing line break
// survives.
class SdpRewriting
{
public:
    // Every line ended by CR LF, also those that came with LF alone.
    static QString withCrLf(const QString& sdp);

    // Moves each section's H.264 payload types to the front of that section's
    // own m= line, once each; other sections' numbers never enter it.
    static QString putH264First(const QString& sdp, bool preferH264);

    // Replaces every b=AS line by one per audio (128) and video section
    // (videoKbps), placed after the section's i= and c= lines as SDP's order
    // demands, and asks for Opus stereo at 128 kbit/s.
    static QString setMaxBitrate(const QString& sdp, int videoKbps);

    // The DTLS role (the value of the first a=setup line), or empty.
    static QString dtlsSetup(const QString& sdp);

    // Every a=setup line set to `setup`: an answer to a re-offer keeps the
    // role its transport was set up with, which browsers will not change.
    static QString setDtlsSetup(const QString& sdp, const QString& setup);

    // The sender's colour-space header extension taken into the answer's video
    // sections that were offered it, with the offer's id: senders state a
    // picture's colours (VP8 carries none of its own) only where it is agreed.
    static QString acceptColourSpace(const QString& answer, const QString& offer);

    // The sender's transport-wide sequence numbers taken into the answer's
    // video sections that were offered them, with the offer's id: without
    // them the receiver sends no congestion feedback and a browser's encoder
    // stays at its start bitrate (about 300 kbit/s), dropping most pictures
    // of a 1080p screen.
    static QString acceptTransportWideCc(const QString& answer, const QString& offer);

    // Each section the offer rejected (port 0) rejected in the answer too and
    // taken out of its a=group:BUNDLE line, which goes when it names no
    // section: browsers refuse an answer that bundles a section they stopped.
    static QString rejectAsOffered(const QString& answer, const QString& offer);

    static constexpr int kAudioKbps = 128;
    static constexpr const char* kTransportWideCcUri
        = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
    static constexpr const char* kColourSpaceUri = "http://www.webrtc.org/experiments/rtp-hdrext/color-space";
};

} // namespace qvrtc
