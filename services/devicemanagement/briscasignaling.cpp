/*
 * Translates between the device-management service's JSON messages and typed signals and calls.
 * Each incoming handler logs the message, picks its fields by key and emits one signal, keeping no
 * state; a field that is missing arrives as its default. Each outgoing method names a subject and
 * any extra keys, and sendAnswer adds the addresses, logs and sends. Callers pass from and to as
 * they should stand in the answer, already swapped, which is how BriscaPendingCommands keeps them.
 */
#include "services/devicemanagement/briscasignaling.h"

#include "services/devicemanagement/briscalog.h"
#include "signaling/signalingvocabulary.h"

namespace nuvel {

using namespace signaling;
using devicemanagement::logCall;

namespace {

// A missing key and a value that is not a string both give an empty text, so receivers cannot tell
// them from a text sent empty.
QString text(const QJsonObject& message, const char* key)
{
    return message.value(QLatin1String(key)).toString();
}

// "when" travels as a JSON number of milliseconds since the epoch.
QDateTime when(const QJsonObject& message)
{
    // Read as a double because present-day milliseconds overflow an int. A missing or non-numeric
    // value becomes 0, which is still a valid date: 1970-01-01 00:00 UTC; 86400000 gives the day
    // after.
    return QDateTime::fromMSecsSinceEpoch(qint64(message.value(QLatin1String(Key::When)).toDouble(0)), Qt::UTC);
}

bool immediate(const QJsonObject& message)
{
    // Only a JSON true counts: the text "true" or the number 1 gives false.
    return message.value(QLatin1String(Key::Inmediate)).toBool(false);
}

} // namespace

BriscaSignaling::BriscaSignaling(QObject* parent) : SignalingInterface(parent) {}

void BriscaSignaling::briscaRebootCommandReceived(const QJsonObject& m)
{
    logCall(Q_FUNC_INFO, m);
    Q_EMIT rebootReceived(text(m, Key::Id), text(m, Key::From), text(m, Key::To), immediate(m), when(m));
}

void BriscaSignaling::briscaForceUpdateCommandReceived(const QJsonObject& m)
{
    logCall(Q_FUNC_INFO, m);
    Q_EMIT updateReceived(text(m, Key::Id), text(m, Key::From), text(m, Key::To), immediate(m), when(m));
}

void BriscaSignaling::briscaGetDeviceInfoCommandReceived(const QJsonObject& m)
{
    logCall(Q_FUNC_INFO, m);
    Q_EMIT getDeviceInfoReceived(text(m, Key::Id), text(m, Key::From), text(m, Key::To));
}

void BriscaSignaling::briscaSetDeviceInfoCommandReceived(const QJsonObject& m)
{
    logCall(Q_FUNC_INFO, m);
    // A config that is missing or not an object goes out as an empty object; the signal is emitted
    // all the same.
    Q_EMIT setDeviceInfoReceived(text(m, Key::Id), text(m, Key::From), text(m, Key::To),
                                 m.value(QLatin1String(Key::Config)).toObject());
}

void BriscaSignaling::briscaAddDeviceRequestCommandReceived(const QJsonObject& m)
{
    logCall(Q_FUNC_INFO, m);
    // The timeout must be a whole JSON number: the text "60" or 1.5 gives 0.
    Q_EMIT addDeviceRequestReceived(text(m, Key::Id), text(m, Key::From), text(m, Key::To),
                                    m.value(QLatin1String(Key::Timeout)).toInt(0), text(m, Key::Code));
}

void BriscaSignaling::briscaAddDeviceConfirmationCommandReceived(const QJsonObject& m)
{
    logCall(Q_FUNC_INFO, m);
    Q_EMIT addDeviceConfirmationReceived(text(m, Key::Id), text(m, Key::From), text(m, Key::To),
                                         text(m, Key::UserName), text(m, Key::AccountName));
}

bool BriscaSignaling::sendAnswer(const char* function, const char* subject, const QString& id, const QString& from,
                                 const QString& to, QJsonObject keys)
{
    // insert replaces an existing value, so the addresses win over an extra key of the same name.
    // keys is this method's own copy.
    keys.insert(QLatin1String(Key::Id), id);
    keys.insert(QLatin1String(Key::From), from);
    keys.insert(QLatin1String(Key::To), to);
    logCall(function, keys);
    // Added after logging, so the log line tells answers apart by function name, not by subject.
    keys.insert(QLatin1String(Key::Subject), QLatin1String(subject));
    return send(keys);
}

bool BriscaSignaling::sendAddDeviceInfoResult(const QString& id, const QString& from, const QString& to,
                                              const QString& name, const QString& platform)
{
    // Q_FUNC_INFO is expanded here, so the log names this method and not sendAnswer.
    return sendAnswer(Q_FUNC_INFO, Subject::AddDeviceRequestResult, id, from, to,
                      {{Key::Name, name}, {Key::Platform, platform}});
}

bool BriscaSignaling::sendAddDeviceConfirmationResult(const QString& id, const QString& from, const QString& to)
{
    return sendAnswer(Q_FUNC_INFO, Subject::AddDeviceConfirmationResult, id, from, to);
}

bool BriscaSignaling::sendForceUpdateResult(const QString& id, const QString& from, const QString& to)
{
    return sendAnswer(Q_FUNC_INFO, Subject::UpdateCommandResult, id, from, to);
}

bool BriscaSignaling::sendForceUpdateError(const QString& id, const QString& from, const QString& to)
{
    return sendAnswer(Q_FUNC_INFO, Subject::UpdateCommandError, id, from, to);
}

bool BriscaSignaling::sendGetDeviceInfoResult(const QString& id, const QString& from, const QString& to,
                                              const QJsonObject& configuration)
{
    return sendAnswer(Q_FUNC_INFO, Subject::GetDeviceInfoResult, id, from, to,
                      {{Key::Configuration, configuration}});
}

bool BriscaSignaling::sendSetDeviceInfoResult(const QString& id, const QString& from, const QString& to)
{
    return sendAnswer(Q_FUNC_INFO, Subject::SetDeviceInfoResult, id, from, to);
}

bool BriscaSignaling::sendSetDeviceInfoError(const QString& id, const QString& from, const QString& to,
                                             const QJsonObject& error)
{
    // Nested under one key, the error's own keys cannot collide with the addresses or the subject.
    return sendAnswer(Q_FUNC_INFO, Subject::SetDeviceInfoError, id, from, to, {{Key::Error, error}});
}

bool BriscaSignaling::sendRebootError(const QString& id, const QString& from, const QString& to)
{
    // Reboot has an error answer but no result, since BriscaManager refuses reboots.
    return sendAnswer(Q_FUNC_INFO, Subject::RebootCommandError, id, from, to);
}

} // namespace nuvel
