#pragma once

// Steps of tests/peers/ws_client.py for a client of the local meeting.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

inline QJsonArray textStep(const QJsonObject& message)
{
    return {QStringLiteral("text"), QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))};
}

// Registers "laptop" for the meeting and joins it as a web app; three frames
// answer: the subscription, "connect" and "connected_to_marquel".
inline QJsonArray joinSteps(const QString& meetingId)
{
    const QJsonObject registration {{"subject", "local-subscription"},
                                    {"localSubscription", QJsonObject {{"uid", "laptop"}, {"channel", meetingId},
                                                                       {"pin", ""}, {"flavour", "Marquel"}}}};
    const QJsonObject join {{"subject", "connect"},
                            {"meetingId", meetingId},
                            {"pin", ""},
                            {"branding", "Marquel"},
                            {"to", "admin-receiver"},
                            {"body", QJsonObject {{"node", QJsonObject {{"uid", "laptop"}, {"name", "laptop"},
                                                                        {"deviceType", "webapp"}}}}}};
    return {textStep(registration), QJsonArray {"recv"}, textStep(join), QJsonArray {"recv"}, QJsonArray {"recv"}};
}
