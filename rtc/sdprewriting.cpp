/*
 * Edits SDP as text, line by line, without a full parser. The functions are independent and keep
 * no state, so a caller chains those it needs; as they split at CR LF, text with bare LF must go
 * through withCrLf first or it counts as one line. A section runs from its m= line to the next
 * one, and lines before the first belong to the session. Where an offer and an answer are
 * compared, their sections are matched by position.
 */
#include "rtc/sdprewriting.h"

#include "rtc/logredaction.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

namespace qvrtc {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

bool startsSection(const QString& line)
{
    return line.startsWith(QLatin1String("m="));
}

// Rebuilds one m= line with the given payload types first; those that the
// line does not list stay out.
QString reorderedMediaLine(const QString& line, const QStringList& first)
{
    QStringList fields = line.split(QLatin1Char(' '));
    // Fields 0 to 2 are media, port and protocol; payload types start at 3. A line without any is
    // left alone.
    if (fields.size() < 4)
        return line;
    QStringList front;
    for (const QString& payload : first) {
        // Searching from field 3 keeps a port such as 9 from being taken for payload type 9.
        if (fields.indexOf(payload, 3) >= 3 && !front.contains(payload))
            front.append(payload);
    }
    if (front.isEmpty())
        return line;
    // With 102 to go first, "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102" becomes "m=video 9
    // UDP/TLS/RTP/SAVPF 102 96 97".
    QStringList rebuilt = fields.mid(0, 3);
    rebuilt.append(front);
    for (int i = 3; i < fields.size(); ++i) {
        if (!front.contains(fields.at(i)))
            rebuilt.append(fields.at(i));
    }
    return rebuilt.join(QLatin1Char(' '));
}

// The id of each section's extension `uri` (empty where none), by section.
QStringList extensionIds(const QString& sdp, const char* uri)
{
    // The optional part after the id is a direction, as in "a=extmap:3/recvonly"; capture 1 holds
    // the id alone.
    static const QRegularExpression extmap(QStringLiteral("^a=extmap:(\\d+)(/\\w+)? (\\S+)"));
    QStringList ids;
    for (const QString& line : sdp.split(kLineBreak)) {
        if (startsSection(line)) {
            // One entry per m= line, found or not, keeps the list's index equal to the section's
            // number.
            ids.append(QString());
            continue;
        }
        const QRegularExpressionMatch match = extmap.match(line);
        // Lines ahead of the first section are skipped, as there is no entry to put them in.
        if (!ids.isEmpty() && match.hasMatch() && match.captured(3) == QLatin1String(uri))
            ids.last() = match.captured(1);
    }
    return ids;
}

// The extension `uri` taken into the answer's video sections that were
// offered it, with the offer's id, unless the answer gives that id already.
QString acceptVideoExtension(const QString& answer, const QString& offer, const char* uri)
{
    const QStringList offered = extensionIds(offer, uri);
    const QStringList answered = extensionIds(answer, uri);
    const QStringList lines = answer.split(kLineBreak, Qt::KeepEmptyParts, Qt::CaseSensitive);
    QStringList out;
    int section = -1;
    QString pending; // placed before the next section, or at the end
    // Runs when the next section starts and once after the loop, so the new line closes the
    // section it belongs to.
    auto flush = [&]() {
        if (pending.isEmpty())
            return;
        // Before the trailing empty part, so the answer still ends with a line break.
        if (!out.isEmpty() && out.last().isEmpty())
            out.insert(out.size() - 1, pending);
        else
            out.append(pending);
        pending.clear();
    };
    for (const QString& line : lines) {
        if (startsSection(line)) {
            flush();
            ++section;
            // value gives an empty id when the answer has more sections than the offer, and
            // nothing is added then.
            const QString id = offered.value(section);
            // The id is looked for in the whole answer, not just this section, so one already in
            // use is not given a second meaning. The blank after it keeps id 1 from matching 12.
            if (line.startsWith(QLatin1String("m=video")) && !id.isEmpty() && answered.value(section).isEmpty()
                && !answer.contains(QStringLiteral("a=extmap:%1 ").arg(id)))
                pending = QStringLiteral("a=extmap:%1 %2").arg(id, QLatin1String(uri));
        }
        out.append(line);
    }
    flush();
    return out.join(kLineBreak);
}

} // namespace

QString SdpRewriting::acceptColourSpace(const QString& answer, const QString& offer)
{
    return acceptVideoExtension(answer, offer, kColourSpaceUri);
}

QString SdpRewriting::acceptTransportWideCc(const QString& answer, const QString& offer)
{
    return acceptVideoExtension(answer, offer, kTransportWideCcUri);
}

QString SdpRewriting::withCrLf(const QString& sdp)
{
    // Equal counts mean that each LF already follows a CR, so the text is returned untouched.
    if (!sdp.contains(QLatin1Char('\n')) || sdp.count(QLatin1Char('\n')) == sdp.count(kLineBreak))
        return sdp;
    QString lines = sdp;
    // Existing pairs are reduced to LF first; otherwise the second replacement would turn CR LF
    // into CR CR LF. "a\r\nb\n" becomes "a\nb\n", then "a\r\nb\r\n".
    lines.replace(kLineBreak, QStringLiteral("\n"));
    lines.replace(QLatin1Char('\n'), kLineBreak);
    return lines;
}

QString SdpRewriting::putH264First(const QString& sdp, bool preferH264)
{
    if (!preferH264) {
        qDebug() << Q_FUNC_INFO << "We don't preferred H264 codec";
        return sdp;
    }
    static const QRegularExpression h264Map(QStringLiteral("^a=rtpmap:(\\d+) H264(/\\d+)+[\\r]?$"));

    QStringList lines = sdp.split(kLineBreak, Qt::KeepEmptyParts, Qt::CaseSensitive);
    int mediaLine = -1;
    QStringList h264;
    // The payload types are known only after a section's rtpmap lines, so its m= line is rewritten
    // once the section has ended. Without H.264 the list is empty and the line stays as it was.
    auto flush = [&]() {
        if (mediaLine >= 0 && lines.at(mediaLine).startsWith(QLatin1String("m=video")))
            lines[mediaLine] = reorderedMediaLine(lines.at(mediaLine), h264);
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (startsSection(line)) {
            flush();
            mediaLine = i;
            // Payload numbers are local to a section, so the list starts afresh after the flush.
            h264.clear();
            continue;
        }
        const QRegularExpressionMatch match = h264Map.match(line);
        if (match.hasMatch() && mediaLine >= 0)
            h264.append(match.captured(1));
    }
    flush();
    return lines.join(kLineBreak);
}

QString SdpRewriting::setMaxBitrate(const QString& sdp, int videoKbps)
{
    const QStringList lines = sdp.split(kLineBreak, Qt::KeepEmptyParts, Qt::CaseSensitive);
    QStringList out;
    bool opusKnown = false;
    QString opusPayload;
    QString pendingBandwidth; // waits for the section's i= and c= lines

    qInfo() << Q_FUNC_INFO << "bitrate:" << videoKbps;

    for (QString line : lines) {
        // Old limits go wherever they stand, also at session level and in sections that are
        // neither audio nor video, which get no new one.
        if (line.startsWith(QLatin1String("b=AS:")))
            continue;
        // The first line that is neither i= nor c= releases the waiting limit ahead of itself.
        // "m=audio", "c=", "a=rtpmap" thus becomes "m=audio", "c=", "b=AS:128", "a=rtpmap".
        if (!pendingBandwidth.isEmpty() && !line.startsWith(QLatin1String("i="))
            && !line.startsWith(QLatin1String("c="))) {
            out.append(pendingBandwidth);
            pendingBandwidth.clear();
        }
        // Works only for an fmtp line after its rtpmap line. Clearing the flag keeps the options
        // from being appended twice for one rtpmap.
        if (opusKnown && line.contains(QLatin1String("fmtp:") + opusPayload, Qt::CaseInsensitive)) {
            line.append(QLatin1String(";stereo=1; maxaveragebitrate=128000"));
            opusKnown = false;
        }
        out.append(line);
        if (line.startsWith(QLatin1String("m=video")))
            pendingBandwidth = QStringLiteral("b=AS:%1").arg(videoKbps);
        else if (line.startsWith(QLatin1String("m=audio")))
            pendingBandwidth = QStringLiteral("b=AS:%1").arg(kAudioKbps);
        if (line.contains(QLatin1String("rtpmap"), Qt::CaseInsensitive)
            && line.contains(QLatin1String("opus"), Qt::CaseInsensitive)) {
            static const QRegularExpression blanks(QStringLiteral("\\s+"));
            // "a=rtpmap:111 opus/48000/2" gives "a=rtpmap:111" here and payload "111" after the
            // colon.
            const QString first = line.split(blanks).value(0);
            opusPayload = first.mid(first.indexOf(QLatin1Char(':')) + 1);
            opusKnown = true;
        }
    }
    // Reached with a limit still waiting when the text ends at an m=, i= or c= line without a
    // final line break.
    if (!pendingBandwidth.isEmpty())
        out.append(pendingBandwidth);

    const QString result = out.join(kLineBreak);
    qWarning() << Q_FUNC_INFO << "modified:" << LogRedaction::maskIcePasswords(result);
    return result;
}

QString SdpRewriting::dtlsSetup(const QString& sdp)
{
    for (const QString& line : sdp.split(kLineBreak)) {
        // 8 is the length of "a=setup:", so "a=setup:active" gives "active".
        if (line.startsWith(QLatin1String("a=setup:")))
            return line.mid(8).trimmed();
    }
    return QString();
}

// The role is written as given, an empty one too, and no line is added where a section has none.
QString SdpRewriting::setDtlsSetup(const QString& sdp, const QString& setup)
{
    QStringList lines = sdp.split(kLineBreak, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("a=setup:")))
            line = QLatin1String("a=setup:") + setup;
    }
    return lines.join(kLineBreak);
}

QString SdpRewriting::rejectAsOffered(const QString& answer, const QString& offer)
{
    // Port 0 with bundle-only is a bundled section waiting for its answer, not a rejection.
    QList<bool> rejected;
    // One flag per offered section: port 0 sets it, and a bundle-only line further down in the
    // same section clears it again.
    for (const QString& line : offer.split(kLineBreak)) {
        if (startsSection(line))
            rejected.append(line.section(QLatin1Char(' '), 1, 1) == QLatin1String("0"));
        else if (!rejected.isEmpty() && line.startsWith(QLatin1String("a=bundle-only")))
            rejected.last() = false;
    }
    if (!rejected.contains(true))
        return answer;
    // Two passes are needed: the BUNDLE line stands above the sections, while the mids to remove
    // are known only after reading them.
    QStringList lines = answer.split(kLineBreak, Qt::KeepEmptyParts, Qt::CaseSensitive);
    QStringList mids;
    int section = -1;
    for (QString& line : lines) {
        if (startsSection(line)) {
            ++section;
            // Session lines, at section -1, and sections beyond the offer's count give false here
            // and stay unchanged.
            if (rejected.value(section)) {
                QStringList fields = line.split(QLatin1Char(' '));
                if (fields.size() > 1)
                    fields[1] = QStringLiteral("0");
                line = fields.join(QLatin1Char(' '));
            }
        } else if (rejected.value(section) && line.startsWith(QLatin1String("a=mid:"))) {
            mids.append(line.mid(6).trimmed());
        }
    }
    static const QLatin1String group("a=group:BUNDLE");
    QStringList out;
    for (const QString& line : lines) {
        if (!line.startsWith(group)) {
            out.append(line);
            continue;
        }
        // If the offer rejects the section with mid 1, "a=group:BUNDLE 0 1" becomes
        // "a=group:BUNDLE 0"; if 0 is rejected as well, the line is left out.
        QStringList bundled = line.mid(group.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& mid : mids)
            bundled.removeAll(mid);
        if (!bundled.isEmpty())
            out.append(group + QLatin1Char(' ') + bundled.join(QLatin1Char(' ')));
    }
    return out.join(kLineBreak);
}

} // namespace qvrtc
