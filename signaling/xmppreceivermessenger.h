#pragma once

#include "app/core/servicedefinition.h"
#include "signaling/xmppmessenger.h"

#include <QList>

// The XMPP messenger the receiver runs: its init logs in (with the proxy
// values the GUI thread copied into the parameters) and asks the meetings
// service for the remote meeting; the client's login, meeting and error
// reports become its own signals.
class XMPPReceiverMessenger : public XMPPMessenger
{
    Q_OBJECT
public:
    explicit XMPPReceiverMessenger(QObject* parent = nullptr,
                                   const nuvel::AppConfigurationManager* configuration = nullptr);
    ~XMPPReceiverMessenger() override;

public Q_SLOTS:
    bool init(QJsonObject params) override;

Q_SIGNALS:
    void meetingCreated(QString meetingId, QString meetingUuid, QString mucJid, QString branding, int lobbySize);
    void meetingTerminated(QString meetingId);

private:
    bool createMeeting();

    QString apiVersion;
    QString marquelVersion;
    QString branding;
    int lobbySize = 0;
    QList<nuvel::ServiceDefinition> services;
};
