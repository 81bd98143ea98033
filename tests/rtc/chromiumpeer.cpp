/*
 * Starts a Node driver as a child process, writes commands to its input and turns the marked lines
 * of its output into JSON objects. events() and output() pull through read(), which takes only
 * what QProcess has already collected, so a caller that polls must let the event loop run in
 * between.
 */
#include "chromiumpeer.h"

#include <QJsonDocument>

ChromiumPeer::ChromiumPeer(const QUrlQuery& query, const QStringList& wrapper)
{
    const QString peers = QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/");
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList command {"node", peers + "chromium_peer.js", peers + "webrtc_call_page.html",
                               query.toString(QUrl::FullyEncoded)};
    // With an empty wrapper the program is "node"; otherwise the wrapper's first word is the
    // program and "node" becomes one of its arguments.
    const QStringList full = wrapper + command;
    process.start(full.first(), full.mid(1));
}

ChromiumPeer::~ChromiumPeer()
{
    // Closing the input tells the driver that no more commands come. The steps then get harder:
    // ten seconds, terminate, ten more, kill.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
}

void ChromiumPeer::kill()
{
    process.kill();
    process.waitForFinished(10000);
}

void ChromiumPeer::command(const QString& line)
{
    process.write(line.toUtf8() + '\n');
    // Written now: a caller that waits without running the event loop would
    // otherwise leave the line in the buffer.
    process.waitForBytesWritten(10000);
}

void ChromiumPeer::read()
{
    buffer += process.readAllStandardOutput();
    text += QString::fromUtf8(process.readAllStandardError());
    int end;
    // An unfinished line stays in the buffer until its newline arrives.
    while ((end = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        text += QString::fromUtf8(line) + '\n';
        if (line.startsWith("EVENT "))
            parsed << QJsonDocument::fromJson(line.mid(6)).object();
    }
}

QList<QJsonObject> ChromiumPeer::events()
{
    read();
    return parsed;
}

QList<QJsonObject> ChromiumPeer::events(const QString& name)
{
    QList<QJsonObject> out;
    for (const QJsonObject& event : events()) {
        if (event.value("event").toString() == name)
            out << event;
    }
    return out;
}

QString ChromiumPeer::output()
{
    read();
    return text;
}
