/*
 * Flattens a JSON statistics report into one line of " | " separated pieces and emits it as a
 * local or remote report. OnStatsDelivered() starts a fresh line and picks the format by each
 * entry's type; the RTP types go to appendInbound() and appendOutbound(). Those end with a bitrate
 * from bitrateSince(), which keeps the last byte counter per SSRC between reports, so the result
 * depends on the reports that came before.
 */
#include "rtc/statscollectorcallback.h"

#include <QDebug>

#include <cmath>

namespace qvrtc {

namespace {

// Whole numbers only: a fractional or out-of-range value reads 0, as does an
// absent member. 64-bit, so byte counters past 2^31 stay right.
qint64 integer(const QJsonObject& entry, const char* member)
{
    const QJsonValue value = entry.value(QLatin1String(member));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Up to 2^53 a double holds whole numbers exactly, and the cast below cannot overflow. 29.97
    // reads 0, and so does NaN, which is unequal to itself.
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return 0;
    return static_cast<qint64>(number);
}

QString decimal(const QJsonObject& entry, const char* member)
{
    // Six significant digits: 0.0123456789 prints as 0.0123457. An absent or non-numeric member
    // prints as 0.
    return QString::number(entry.value(QLatin1String(member)).toDouble(0), 'g', 6);
}

QString textOf(const QJsonObject& entry, const char* member)
{
    return entry.value(QLatin1String(member)).toString();
}

bool has(const QJsonObject& entry, const char* member)
{
    // Tells a missing member from a zero one, which integer() cannot do.
    return entry.contains(QLatin1String(member));
}

QString piece(const char* label, const QString& value)
{
    // The separator follows each value, so the finished line ends with one too.
    return QLatin1String(label) + value + QLatin1String(" | ");
}

QString piece(const char* label, qint64 value)
{
    return piece(label, QString::number(value));
}

} // namespace

StatsCollectorCallback::StatsCollectorCallback(int kind, const QString& descriptor, QObject* parent)
    : QObject(parent)
    , kind(kind)
    , descriptor(descriptor)
{
}

void StatsCollectorCallback::OnStatsDelivered(const QJsonArray& report)
{
    // An empty report emits nothing and leaves text() and the byte counters as they were.
    if (report.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "jsonArray is null";
        return;
    }
    stats.clear();
    // The pieces follow the order of the report's entries; entries of other types are skipped.
    for (const QJsonValue& value : report) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        const QString type = entry.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("codec")) {
            // Written when both members are present, for example "video/H264 102 | "; half a pair
            // would be misleading.
            if (has(entry, "mimeType") && has(entry, "payloadType"))
                stats += textOf(entry, "mimeType") + QLatin1Char(' ') + QString::number(integer(entry, "payloadType"))
                    + QLatin1String(" | ");
        } else if (type == QLatin1String("local-candidate")) {
            if (has(entry, "networkType") && has(entry, "protocol"))
                stats += textOf(entry, "networkType") + QLatin1Char('/') + textOf(entry, "protocol") + QLatin1String(" | ");
        } else if (type == QLatin1String("track")) {
            // Gives "1280x720 | ", and nothing while the size is unknown.
            if (has(entry, "frameWidth") && has(entry, "frameHeight"))
                stats += QString::number(integer(entry, "frameWidth")) + QLatin1Char('x')
                    + QString::number(integer(entry, "frameHeight")) + QLatin1String(" | ");
        } else if (type == QLatin1String("candidate-pair")) {
            if (has(entry, "availableOutgoingBitrate"))
                stats += QLatin1String("bwe:") + QString::number(integer(entry, "availableOutgoingBitrate"))
                    + QLatin1String(" bytes | ");
        } else if (type == QLatin1String("inbound-rtp")) {
            appendInbound(entry);
        } else if (type == QLatin1String("outbound-rtp")) {
            appendOutbound(entry);
        }
    }
    // Any other kind emits no signal; its line can still be read through text().
    if (kind == 0)
        Q_EMIT localReportCompleted(descriptor, stats);
    else if (kind == 1)
        Q_EMIT remoteReportCompleted(descriptor, stats);
}

// Returns the counter's growth since the last report and stores the new value for the next one, so
// call it once per entry and report. The shift by 7 stands for * 8 / 1024: growth from 128000 to
// 256000 bytes gives 1000. No time is measured, so the number is a rate per second when reports
// come one second apart.
QString StatsCollectorCallback::bitrateSince(QHash<qint64, qint64>& previous, const QJsonObject& entry,
                                             const QString& counter)
{
    // Entries without an SSRC read as 0 and share one slot.
    const qint64 ssrc = integer(entry, "ssrc");
    const qint64 bytes = integer(entry, counter.toLatin1().constData());
    auto known = previous.find(ssrc);
    // A stream seen for the first time is counted from zero, so its first figure covers all bytes
    // so far.
    const qint64 before = known == previous.end() ? 0 : known.value();
    // Known SSRCs are updated even when the table is full; the limit holds back new ones, which
    // keeps the table from growing as SSRCs change.
    if (known != previous.end())
        known.value() = bytes;
    else if (previous.size() < kMaxTrackedSsrcs)
        previous.insert(ssrc, bytes);
    else if (!ssrcLimitLogged) {
        // Warns once per collector, for both directions together, instead of at each report.
        ssrcLimitLogged = true;
        qWarning() << Q_FUNC_INFO << "More than" << kMaxTrackedSsrcs << "SSRCs in the reports of" << descriptor
                   << "- the bitrate of the others is not tracked";
    }
    // Arithmetic shift: a falling counter gives a negative rate rounded down.
    return QString::number((bytes - before) >> 7);
}

// Writes all its pieces whether or not the members exist, with 0 or empty text for the missing
// ones, so the layout of the line stays the same.
void StatsCollectorCallback::appendInbound(const QJsonObject& entry)
{
    // Fractional values must go through decimal(), since integer() would turn them into 0.
    stats += piece("jitter: ", decimal(entry, "jitter"));
    stats += piece("framesReceived: ", integer(entry, "framesReceived"));
    stats += piece("framesPerSecond: ", integer(entry, "framesPerSecond"));
    stats += piece("firCount: ", integer(entry, "firCount"));
    stats += piece("pliCount: ", integer(entry, "pliCount"));
    stats += piece("nackCount: ", integer(entry, "nackCount"));
    // The printed label and the JSON member differ in spelling here and in some pieces below; the
    // member name is the one that has to match the report.
    stats += piece("packetReceived: ", integer(entry, "packetsReceived"));
    stats += piece("packetLost: ", integer(entry, "packetsLost"));
    stats += piece("framesDecoded: ", integer(entry, "framesDecoded"));
    stats += piece("totalDecodeTime: ", decimal(entry, "totalDecodeTime"));
    stats += piece("totalInterFrameDelay: ", decimal(entry, "totalInterFrameDelay"));
    stats += piece("totalSquaredInterFrameDelay: ", decimal(entry, "totalSquaredInterFrameDelay"));
    stats += piece("keyFrameDecoded: ", integer(entry, "keyFramesDecoded"));
    stats += piece("framesDropped: ", integer(entry, "framesDropped"));
    stats += piece("decoderImplementation: ", textOf(entry, "decoderImplementation"));
    stats += piece("bytesReceived: ", integer(entry, "bytesReceived"));
    // Each direction has its own table, so an SSRC found in both does not mix received and sent
    // counters.
    stats += piece("bitrate(kbps): ", bitrateSince(previousBytesReceived, entry, QStringLiteral("bytesReceived")));
}

// The sending counterpart of appendInbound(), with the same fixed layout. It starts with the ids,
// which tell several outbound streams on one line apart.
void StatsCollectorCallback::appendOutbound(const QJsonObject& entry)
{
    stats += piece("id: ", textOf(entry, "id"));
    stats += piece("trackId: ", textOf(entry, "trackId"));
    stats += piece("bytesSent: ", integer(entry, "bytesSent"));
    stats += piece("framesSent: ", integer(entry, "framesSent"));
    stats += piece("headerBytesSent: ", integer(entry, "headerBytesSent"));
    stats += piece("framesPerSecond: ", integer(entry, "framesPerSecond"));
    stats += piece("hugeFramesSent: ", integer(entry, "hugeFramesSent"));
    stats += piece("firCount: ", integer(entry, "firCount"));
    stats += piece("pliCount: ", integer(entry, "pliCount"));
    stats += piece("qpSum: ", integer(entry, "qpSum"));
    stats += piece("qualityLimitationReason: ", textOf(entry, "qualityLimitationReason"));
    stats += piece("qualityLimitationResolutionChanges: ", integer(entry, "qualityLimitationResolutionChanges"));
    stats += piece("nackCount: ", integer(entry, "nackCount"));
    stats += piece("packetsSent: ", integer(entry, "packetsSent"));
    stats += piece("framesEncoded: ", integer(entry, "framesEncoded"));
    stats += piece("keyFramesEncoded: ", integer(entry, "keyFramesEncoded"));
    // Reported in seconds with a fraction, hence decimal().
    stats += piece("totalEncodeTime: ", decimal(entry, "totalEncodeTime"));
    stats += piece("totalEncodedBytesTarget: ", integer(entry, "totalEncodedBytesTarget"));
    stats += piece("totalPacketSendDelay: ", decimal(entry, "totalPacketSendDelay"));
    stats += piece("keyFrameEncoded: ", integer(entry, "keyFrameEncoded"));
    stats += piece("encoderImplementation: ", textOf(entry, "encoderImplementation"));
    stats += piece("retransmittedBytesSent: ", integer(entry, "retransmittedBytesSent"));
    stats += piece("retransmittedPacketsSent: ", integer(entry, "retransmittedPacketsSent"));
    // Reads "bytesSent" a second time, now as the counter to compare with the previous report.
    stats += piece("bitrate(kbps): ", bitrateSince(previousBytesSent, entry, QStringLiteral("bytesSent")));
}

} // namespace qvrtc
