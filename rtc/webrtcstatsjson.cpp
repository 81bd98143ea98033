/*
 * Flattens a GStreamer structure whose fields are themselves structures into a JSON array.
 * fromGstStats walks the outer fields and passes each nested structure to entryObject, which
 * converts its values through typeText or jsonValue and renames its keys with camelCase. Values
 * that cannot be converted are dropped on the way, so an entry may come out with fewer fields than
 * it had. The functions keep no state and only read the structures.
 */
#include "rtc/webrtcstatsjson.h"

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace qvrtc {

namespace {

// Accepts the type either as text or as the enum. An empty result, for another kind of value or an
// enum value not listed, makes entryObject leave "type" out.
QString typeText(const GValue* value)
{
    if (G_VALUE_HOLDS_STRING(value))
        return QString::fromUtf8(g_value_get_string(value));
    if (!G_VALUE_HOLDS_ENUM(value))
        return {};
    switch (g_value_get_enum(value)) {
    case GST_WEBRTC_STATS_CODEC: return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP: return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP: return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP: return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP: return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_CSRC: return QStringLiteral("csrc");
    case GST_WEBRTC_STATS_PEER_CONNECTION: return QStringLiteral("peer-connection");
    case GST_WEBRTC_STATS_DATA_CHANNEL: return QStringLiteral("data-channel");
    case GST_WEBRTC_STATS_STREAM: return QStringLiteral("stream");
    case GST_WEBRTC_STATS_TRANSPORT: return QStringLiteral("transport");
    case GST_WEBRTC_STATS_CANDIDATE_PAIR: return QStringLiteral("candidate-pair");
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE: return QStringLiteral("local-candidate");
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE: return QStringLiteral("remote-candidate");
    case GST_WEBRTC_STATS_CERTIFICATE: return QStringLiteral("certificate");
    default: return {};
    }
}

// JSON numbers are doubles: 64-bit counters stay exact up to 2^53.
QJsonValue jsonValue(const GValue* value)
{
    // Enums and boxed values have fundamental types not listed here, so they end in the default;
    // its Undefined is the mark entryObject skips a field by.
    switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(value))) {
    case G_TYPE_INT: return g_value_get_int(value);
    // QJsonValue has no unsigned constructor, so without the cast the call would be ambiguous.
    case G_TYPE_UINT: return static_cast<double>(g_value_get_uint(value));
    case G_TYPE_INT64: return static_cast<double>(g_value_get_int64(value));
    case G_TYPE_UINT64: return static_cast<double>(g_value_get_uint64(value));
    case G_TYPE_LONG: return static_cast<double>(g_value_get_long(value));
    case G_TYPE_ULONG: return static_cast<double>(g_value_get_ulong(value));
    case G_TYPE_DOUBLE: return g_value_get_double(value);
    case G_TYPE_FLOAT: return static_cast<double>(g_value_get_float(value));
    // gboolean is an int: without the cast the JSON would hold 0 or 1 instead of false or true.
    case G_TYPE_BOOLEAN: return static_cast<bool>(g_value_get_boolean(value));
    case G_TYPE_STRING: return QString::fromUtf8(g_value_get_string(value));
    default: return QJsonValue(QJsonValue::Undefined);
    }
}

QJsonObject entryObject(const GstStructure* entry)
{
    QJsonObject object;
    const int count = gst_structure_n_fields(entry);
    for (int i = 0; i < count; ++i) {
        const char* name = gst_structure_nth_field_name(entry, i);
        const GValue* value = gst_structure_get_value(entry, name);
        // Handled apart because jsonValue would drop an enum.
        if (qstrcmp(name, "type") == 0) {
            const QString type = typeText(value);
            if (!type.isEmpty())
                object.insert(QStringLiteral("type"), type);
            continue;
        }
        const QJsonValue json = jsonValue(value);
        if (!json.isUndefined())
            object.insert(WebRTCStatsJson::camelCase(QString::fromUtf8(name)), json);
    }
    return object;
}

} // namespace

// A hyphen is dropped and raises the next character: "packets-lost" gives "packetsLost". Doubled
// hyphens act as one, a trailing one just vanishes, and a leading one makes the first letter a
// capital.
QString WebRTCStatsJson::camelCase(const QString& kebab)
{
    QString out;
    out.reserve(kebab.size());
    bool upper = false;
    for (const QChar c : kebab) {
        if (c == QLatin1Char('-')) {
            upper = true;
            continue;
        }
        out.append(upper ? c.toUpper() : c);
        upper = false;
    }
    return out;
}

QJsonArray WebRTCStatsJson::fromGstStats(const GstStructure* stats, const QJsonObject& inboundCounters)
{
    QJsonArray entries;
    if (!stats)
        return entries;
    const int count = gst_structure_n_fields(stats);
    for (int i = 0; i < count; ++i) {
        const GValue* value = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
        // Fields that are not structures add no entry, so the array can be shorter than the field
        // count.
        if (!GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        QJsonObject entry = entryObject(gst_value_get_structure(value));
        // Tests the converted entry, so the type is already text here; an entry without a kind
        // reads as an empty string and does not match.
        if (entry.value(QStringLiteral("type")).toString() == QLatin1String("inbound-rtp")
            && entry.value(QStringLiteral("kind")).toString() == QLatin1String("video")) {
            // insert() replaces a value already under the same key, so the passed counters win.
            // With two inbound video entries, both get the same numbers.
            for (auto it = inboundCounters.begin(); it != inboundCounters.end(); ++it)
                entry.insert(it.key(), it.value());
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace qvrtc
