#pragma once

#include <QJsonArray>
#include <QJsonObject>

typedef struct _GstStructure GstStructure;

namespace qvrtc {

// Turns webrtcbin's get-stats reply into the array form the report text is
// built from: one object per entry, its "type" as the W3C text and every
// kebab-case field name in camelCase. Numbers become JSON numbers, texts
// texts; fields of other kinds are left out.
class WebRTCStatsJson
{
public:
    // The decoder's own counters (framesDecoded, frameWidth, ...) are added
    // to every inbound entry of kind video, since webrtcbin knows only RTP.
    static QJsonArray fromGstStats(const GstStructure* stats, const QJsonObject& inboundCounters = {});

    static QString camelCase(const QString& kebab);
};

} // namespace qvrtc
