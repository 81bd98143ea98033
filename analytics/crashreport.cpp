/*
 * Reads the text a crash handler left and turns it into the JSON event for the crash-report
 * service. parse() checks the end marker, then the "key: value" header up to "backtrace:", then
 * the frames, and gives up at the first malformed line. event() does no checking of its own; it
 * only rearranges the fields parse() has filled.
 */
#include "crashreport.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <csignal>

namespace nuvel {
namespace {

QString rfc3339(const QDateTime& time)
{
    // Qt writes the "Z" suffix for UTC times; a local time would come out without any offset.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

QString CrashReport::signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGFPE: return QStringLiteral("SIGFPE");
    case SIGILL: return QStringLiteral("SIGILL");
    case SIGABRT: return QStringLiteral("SIGABRT");
    // Signal 15, for one, becomes "SIG15".
    default: return QStringLiteral("SIG%1").arg(signal);
    }
}

std::optional<CrashReport> CrashReport::parse(const QByteArray& text)
{
    // The end marker shows that the writer reached its last line; a file cut anywhere before that
    // fails here.
    if (text.size() > kMaxBytes || !text.endsWith("\nend\n"))
        return std::nullopt;
    // The final newline is cut off first, so the last list element is "end" and not an empty
    // string.
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    CrashReport report;
    bool hasSignal = false;
    bool hasTime = false;
    bool hasRelease = false;
    int at = 0;
    for (; at < lines.size(); ++at) {
        const QByteArray& line = lines.at(at);
        if (line == "backtrace:")
            break;
        const int colon = line.indexOf(": ");
        // Rejects both a missing separator (-1) and an empty key (0). Keys not listed below are
        // skipped, and a repeated key overwrites the earlier value.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray key = line.left(colon);
        const QString value = QString::fromUtf8(line.mid(colon + 2));
        if (key == "event_id") {
            static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
            if (!id.match(value).hasMatch())
                return std::nullopt;
            report.m_eventId = value;
        } else if (key == "signal") {
            // toInt() returns 0 for text that is no number, so the range check rejects that too; 1
            // to 64 pass.
            report.m_signal = value.toInt(&hasSignal);
            if (report.m_signal <= 0 || report.m_signal >= 65)
                return std::nullopt;
        } else if (key == "time") {
            static const QRegularExpression time(QStringLiteral("^([0-9]{1,12})\\.([0-9]{3})$"));
            const QRegularExpressionMatch match = time.match(value);
            if (!match.hasMatch())
                return std::nullopt;
            // "1700000000.123" becomes 1700000000 * 1000 + 123 = 1700000000123 ms. The limit of
            // twelve digits keeps the product far inside 64 bits.
            report.m_time = QDateTime::fromMSecsSinceEpoch(
                match.captured(1).toLongLong() * 1000 + match.captured(2).toInt(), Qt::UTC);
            hasTime = true;
        } else if (key == "release") {
            report.m_release = value;
            hasRelease = true;
        } else if (key == "environment") {
            report.m_environment = value;
        } else if (key == "user") {
            report.m_userId = value;
        } else if (key == "segment") {
            report.m_segment = value;
        } else if (key == "log") {
            report.m_logFilePath = value;
        }
    }
    // The index reaches lines.size() only if no "backtrace:" line came. The environment, user,
    // segment and log lines may be missing; their fields then stay empty.
    if (at >= lines.size() || report.m_eventId.isEmpty() || !hasSignal || !hasTime || !hasRelease)
        return std::nullopt;

    // backtrace_symbols_fd lines: "module(function+0x1f)[0x5555...]", "module(+0x1f)[0x...]" or "[0x...]".
    static const QRegularExpression frameLine(
        QStringLiteral("^(.*?)(?:\\(([^()]*)\\))?\\[(0x[0-9a-f]+)\\]$"));
    // Starts after "backtrace:" and stops before "end". One line that does not match discards the
    // whole report, while a backtrace without frames is accepted.
    for (++at; at < lines.size() - 1; ++at) {
        const QRegularExpressionMatch match = frameLine.match(QString::fromUtf8(lines.at(at)));
        if (!match.hasMatch())
            return std::nullopt;
        Frame frame;
        frame.module = match.captured(1);
        // "run+0x1f" gives "run"; "+0x1f" gives an empty name, which event() leaves out.
        frame.function = match.captured(2).section(QLatin1Char('+'), 0, 0);
        frame.address = match.captured(3);
        report.m_frames.append(frame);
    }
    return report;
}

QJsonObject CrashReport::event() const
{
    QJsonArray frames;
    // The frames were recorded innermost first and the event lists them outermost first, hence the
    // reverse walk.
    for (auto it = m_frames.crbegin(); it != m_frames.crend(); ++it) {
        QJsonObject frame{{QStringLiteral("instruction_addr"), it->address}};
        if (!it->module.isEmpty())
            frame.insert(QStringLiteral("package"), it->module);
        if (!it->function.isEmpty())
            frame.insert(QStringLiteral("function"), it->function);
        frames.append(frame);
    }
    const QString name = signalName(m_signal);
    const QJsonObject mechanism{
        {QStringLiteral("type"), QStringLiteral("signalhandler")},
        {QStringLiteral("handled"), false},
        {QStringLiteral("meta"),
         QJsonObject{{QStringLiteral("signal"),
                      QJsonObject{{QStringLiteral("number"), m_signal}, {QStringLiteral("name"), name}}}}}};
    const QJsonObject exception{{QStringLiteral("type"), name},
                                {QStringLiteral("mechanism"), mechanism},
                                {QStringLiteral("stacktrace"), QJsonObject{{QStringLiteral("frames"), frames}}}};

    QJsonObject event{{QStringLiteral("event_id"), m_eventId},
                      {QStringLiteral("timestamp"), rfc3339(m_time)},
                      {QStringLiteral("platform"), QStringLiteral("native")},
                      {QStringLiteral("level"), QStringLiteral("fatal")},
                      {QStringLiteral("release"), m_release},
                      {QStringLiteral("environment"), m_environment},
                      {QStringLiteral("tags"), QJsonObject{{QStringLiteral("segment"), m_segment}}},
                      {QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}}}};
    if (!m_userId.isEmpty())
        event.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), m_userId}});
    return event;
}

} // namespace nuvel
