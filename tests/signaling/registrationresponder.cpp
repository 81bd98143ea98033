/*
 * Plays the meeting's side of a conversation in tests: received messages are sorted by subject,
 * kept in one of three lists for the test to inspect, and answered through the same messenger.
 * Capability answers can collect in pending and go out later through release(), which lets a test
 * decide when they arrive.
 */
#include "registrationresponder.h"

#include <QMetaObject>

RegistrationResponder::RegistrationResponder(MessengerInterface* m)
    : messenger(m)
{
    connect(messenger, &MessengerInterface::received, this, &RegistrationResponder::onReceived);
}

QJsonObject RegistrationResponder::capabilityAnswer(const QJsonObject& request)
{
    return {{"subject", "result-capabilities"},
            {"id", request.value("id")},
            {"from", "admin-receiver"},
            {"source", "admin-receiver"},
            {"to", request.value("from")},
            {"activeDisplayAllow", true},
            {"audioAllow", true},
            {"maxUsers", 50}};
}

void RegistrationResponder::onReceived(const QJsonValue& value)
{
    const QJsonObject message = value.toObject();
    const QString subject = message.value("subject").toString();
    if (subject == "local-subscription") {
        registrations << message;
        const QJsonObject registration = message.value("localSubscription").toObject();
        // The first failing check decides the state, so a wrong flavour together with a wrong pin
        // gives wrong_flavour. A missing field reads as an empty string and fails its check.
        QString state = "ok";
        if (registration.value("flavour").toString() != kFlavour)
            state = "wrong_flavour";
        else if (registration.value("channel").toString() != kMeetingId)
            state = "wrong_meeting_id";
        else if (registration.value("pin").toString() != kPin)
            state = "wrong_credentials";
        answer({{"subject", "local-subscription"},
                {"to", registration.value("uid")},
                {"localSubscription", QJsonObject {{"state", state}}}});
    } else if (subject == "get-capabilities") {
        capabilityRequests << message;
        if (held)
            pending << capabilityAnswer(message);
        else
            answer(capabilityAnswer(message));
    } else {
        others << message;
        if (offers && subject == "offer")
            answer({{"subject", "answer"}, {"to", message.value("from")}, {"from", "admin-receiver"}});
    }
}

void RegistrationResponder::release()
{
    held = false;
    for (const QJsonObject& message : qAsConst(pending))
        answer(message);
    pending.clear();
}

void RegistrationResponder::answer(const QJsonObject& message)
{
    MessengerInterface* target = messenger;
    // Queued with the messenger as context, so send runs after the current received handler has
    // returned and is dropped if the messenger is destroyed first. The local copy of the pointer
    // keeps this out of the capture.
    QMetaObject::invokeMethod(
        target, [target, message] { target->send(QJsonValue(message)); }, Qt::QueuedConnection);
}
