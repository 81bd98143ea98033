#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

// Headless Chromium running the WebRTC call page through the playwright-core
// driver of tests/peers. Its events ("EVENT {...}" console lines) are parsed
// as they come; commands go to the page line by line.
class ChromiumPeer
{
public:
    // wrapper: a command that runs the driver elsewhere (the avahi rig's peer side).
    explicit ChromiumPeer(const QUrlQuery& query, const QStringList& wrapper = {});
    ~ChromiumPeer();

    void command(const QString& line);
    // Ends its process at once, as a crash would.
    void kill();
    // Every event so far, oldest first.
    QList<QJsonObject> events();
    QList<QJsonObject> events(const QString& name);
    // The raw output, for failure messages.
    QString output();

private:
    void read();

    QProcess process;
    QByteArray buffer;
    QString text;
    QList<QJsonObject> parsed;
};
