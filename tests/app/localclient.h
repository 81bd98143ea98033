#pragma once

// Steps of tests/peers/ws_client.py for a client of the local meeting.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

inline QJsonArray textStep(const QJsonObject& message)
{
    return {QStringLiteral("text"), QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))};
}

// Registers uid ("laptop" unless given) and joins the meeting as a web app; three frames
// answer: the subscription, "connect" and "connected_to_marquel".
inline QJsonArray joinSteps(const QString& meetingId, const QString& uid = QStringLiteral("laptop"))
{
    const QJsonObject registration {{"subject", "local-subscription"},
                                    {"localSubscription", QJsonObject {{"uid", uid}, {"channel", meetingId},
                                                                       {"pin", ""}, {"flavour", "Marquel"}}}};
    const QJsonObject join {{"subject", "connect"},
                            {"meetingId", meetingId},
                            {"pin", ""},
                            {"branding", "Marquel"},
                            {"to", "admin-receiver"},
                            {"body", QJsonObject {{"node", QJsonObject {{"uid", uid}, {"name", uid},
                                                                        {"deviceType", "webapp"}}}}}};
    return {textStep(registration), QJsonArray {"recv"}, textStep(join), QJsonArray {"recv"}, QJsonArray {"recv"}};
}

// Runs the steps from the avahi rig's peer side against the receiver's local
// client socket on the rig side; the frames it hears are on its output.
inline void startLocalClient(QProcess& client, const QJsonArray& steps, const QString& caFile)
{
    client.start(qEnvironmentVariable("LUMARO_PEER"),
                 {QStringLiteral("/usr/bin/python3"), QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/ws_client.py"),
                  QStringLiteral("wss://%1:8443").arg(qEnvironmentVariable("LUMARO_RIG_ADDR")), caFile,
                  QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
}
