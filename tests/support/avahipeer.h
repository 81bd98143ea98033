#pragma once

// What the peer side of the avahi rig sees: services found by avahi-browse
// run in the peer namespace ("$LUMARO_PEER" avahi-browse -rpt TYPE).
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace avahi_peer {

struct Service
{
    QString interfaceName;
    QString name;
    QString type;
    QString domain;
    QString host;
    QString address;
    int port = 0;
    QMap<QString, QString> txt;
};

// avahi-browse -p escapes bytes as \DDD (decimal) and "\\", "\;" and the like.
inline QString unescape(const QString& text)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    QByteArray out;
    const QByteArray in = text.toUtf8();
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out.append(in[i]);
        } else if (i + 3 < in.size() && isDigit(in[i + 1]) && isDigit(in[i + 2]) && isDigit(in[i + 3])) {
            out.append(char(in.mid(i + 1, 3).toInt()));
            i += 3;
        } else {
            out.append(in[++i]);
        }
    }
    return QString::fromUtf8(out);
}

// TXT strings as avahi-browse -p prints them: "k=v" "k2=v2".
inline QMap<QString, QString> parseTxt(const QString& field)
{
    QMap<QString, QString> txt;
    int i = 0;
    while ((i = field.indexOf('"', i)) >= 0) {
        const int end = field.indexOf('"', i + 1);
        if (end < 0)
            break;
        const QString entry = unescape(field.mid(i + 1, end - i - 1));
        const int eq = entry.indexOf('=');
        txt.insert(eq < 0 ? entry : entry.left(eq), eq < 0 ? QString() : entry.mid(eq + 1));
        i = end + 1;
    }
    return txt;
}

// Resolved services of the type on the peer side ("-d domain" when a domain is given).
inline QList<Service> browse(const QString& type, const QString& domain = QString())
{
    QProcess process;
    QStringList args {"avahi-browse", "-rpt"};
    if (!domain.isEmpty())
        args << "-d" << domain;
    args << type;
    process.start(qEnvironmentVariable("LUMARO_PEER"), args);
    process.waitForFinished(60000);
    QList<Service> services;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        if (!line.startsWith("=;"))
            continue;
        // Fields: = ; if ; proto ; name ; type ; domain ; host ; address ; port ; txt
        const QStringList f = line.split(';');
        if (f.size() < 10)
            continue;
        Service s;
        s.interfaceName = f[1];
        s.name = unescape(f[3]);
        s.type = f[4];
        s.domain = f[5];
        s.host = f[6];
        s.address = f[7];
        s.port = f[8].toInt();
        s.txt = parseTxt(QStringList(f.mid(9)).join(';'));
        services << s;
    }
    return services;
}

// What both sides hold, for a failure message: every service the peer side
// resolves, with avahi-browse's complaints, and both daemons' logs.
inline QString report()
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qEnvironmentVariable("LUMARO_PEER"), {"avahi-browse", "-arpt"});
    process.waitForFinished(60000);
    QString text = QStringLiteral("peer side's avahi-browse -arpt:\n") + QString::fromUtf8(process.readAll());
    const QString folder = QFileInfo(qEnvironmentVariable("LUMARO_PEER")).path();
    for (const char* name : {"avahi.log", "peer-avahi.log"}) {
        QFile log(folder + QLatin1Char('/') + QLatin1String(name));
        if (log.open(QIODevice::ReadOnly))
            text += QStringLiteral("%1:\n").arg(QLatin1String(name)) + QString::fromUtf8(log.readAll());
    }
    return text;
}

// Stops or starts the rig side's avahi-daemon ("stop" or "start"), waiting for it; true on success.
inline bool control(const char* action)
{
    QProcess ctl;
    ctl.start(qEnvironmentVariable("LUMARO_AVAHI_CTL"), {QString::fromLatin1(action)});
    return ctl.waitForFinished(60000) && ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 0;
}

} // namespace avahi_peer
