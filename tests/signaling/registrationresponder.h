#pragma once

#include "signaling/messengerinterface.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// Stands in for the meeting's join checks: answers every registration the
// messenger hands over the way the meeting would (flavour, then meeting id,
// then PIN), every capability request with a small capability answer and,
// when asked to, every offer with an answer.
// Answers go back through the messenger's send, queued, as the meeting's do.
class RegistrationResponder : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kFlavour = "Marquel";
    static constexpr const char* kMeetingId = "482913";
    static constexpr const char* kPin = "4321";

    explicit RegistrationResponder(MessengerInterface* messenger);

    // While held, capability requests wait until release().
    void holdCapabilities(bool hold) { held = hold; }
    void release();
    void answerOffers(bool answer) { offers = answer; }

    QList<QJsonObject> registrations;
    QList<QJsonObject> capabilityRequests;
    // Every other message the receiver got.
    QList<QJsonObject> others;

    static QJsonObject capabilityAnswer(const QJsonObject& request);

private:
    void onReceived(const QJsonValue& value);
    void answer(const QJsonObject& message);

    MessengerInterface* messenger;
    bool held = false;
    bool offers = false;
    QList<QJsonObject> pending;
};
