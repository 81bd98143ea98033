/*
 * Turns a JSON parameter object into an XMPP login plus a meeting request, and passes the client's
 * reports on as this messenger's own signals. init stores the meeting settings in members and
 * starts the login. The meeting is not asked for there: the connected handler wired in the
 * constructor sends the request later, from those members. If the connection still stands, init
 * skips the login and asks at once. The handlers connected here are direct, so they run in the
 * thread that emits the client's signal.
 */
#include "signaling/xmppreceivermessenger.h"

#include "signaling/signalingvocabulary.h"
#include "signaling/threadaffinity.h"
#include "xmpp/proxylogin.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonArray>

namespace Key = nuvel::signaling::Key;

namespace {

// A missing key and a value that is not a JSON string both give an empty string, so callers cannot
// tell the two apart.
QString text(const QJsonObject& params, const char* key)
{
    return params.value(QLatin1String(key)).toString();
}

} // namespace

XMPPReceiverMessenger::XMPPReceiverMessenger(QObject* parent, const nuvel::AppConfigurationManager* configuration)
    : XMPPMessenger(true, parent, configuration)
{
    makeMarquelSignalingConnections();
    xmpp::XMPPClient* c = xmppClient();
    connect(c, &xmpp::XMPPClient::connected, this, [this] {
        qDebug().noquote() << "xmpp::XMPPClient::connected";
        // The JID is taken over before the meeting is requested, so that it is already set when
        // answers to the request come in.
        setOwnJid(xmppClient()->jid());
        createMeeting();
    }, Qt::DirectConnection);
    connect(c, &xmpp::XMPPClient::loginFail, this, &XMPPMessenger::loginFail, Qt::DirectConnection);
    connect(c, &xmpp::XMPPClient::disconnected, this, &XMPPMessenger::disconnected, Qt::DirectConnection);
    connect(c, &xmpp::XMPPClient::error, this, [this](QXmppStanza::Error::Condition condition) {
        // Only a refused login counts as a credentials problem; every other stanza error condition
        // ends up in the general error.
        Q_EMIT xmppError(condition == QXmppStanza::Error::NotAuthorized ? CredentialsError : UnkownError);
    }, Qt::DirectConnection);
    connect(c, &xmpp::XMPPClient::sslError, this, [this] {
        qDebug().noquote() << Q_FUNC_INFO << "xmpp::XMPPClient::sslError";
        Q_EMIT xmppError(SslError);
    }, Qt::DirectConnection);
    connect(c, &xmpp::XMPPClient::createMeetingReceived, this, [this](xmpp::IQType type) {
        qDebug().noquote() << "xmpp::XMPPClient::createMeetingReceived:" << int(type);
        Q_EMIT xmppError(CreateMeetingError);
    }, Qt::DirectConnection);
    connect(c, &xmpp::XMPPClient::createMeetingError, this, [this](int code) {
        qDebug().noquote() << "xmpp::XMPPClient::createMeetingError:" << code;
        Q_EMIT xmppError(CreateMeetingError);
    }, Qt::DirectConnection);
    connect(c, &xmpp::XMPPClient::terminateMeetingError, this, [this] {
        qDebug().noquote() << Q_FUNC_INFO << "xmpp::XMPPClient::terminateMeetingError";
        Q_EMIT xmppError(TerminateMeetingError);
    }, Qt::DirectConnection);
    connect(c, &xmpp::XMPPClient::meetingCreatedReceived, this,
            [this](xmpp::IQType type, QString meetingId, QString meetingUuid, QString mucJid, QString brand,
                   int size) {
                // An error answer is a failed creation, whatever it carries.
                if (type == xmpp::Error) {
                    qWarning().noquote() << "xmpp::XMPPClient::meetingCreatedReceived: an error answer";
                    Q_EMIT xmppError(CreateMeetingError);
                    return;
                }
                Q_EMIT meetingCreated(meetingId, meetingUuid, mucJid, brand, size);
            },
            Qt::DirectConnection);
    connect(c, &xmpp::XMPPClient::meetingTerminatedReceived, this,
            [this](xmpp::IQType, QString meetingId) { Q_EMIT meetingTerminated(meetingId); }, Qt::DirectConnection);
}

XMPPReceiverMessenger::~XMPPReceiverMessenger()
{
    services.clear();
}

// Sends whatever init stored last, so it must not run before init has filled the members.
bool XMPPReceiverMessenger::createMeeting()
{
    return xmppClient()->createMeeting(apiVersion, marquelVersion, services, branding, lobbySize);
}

// Returns false without a client, otherwise the result of the login or of the meeting request.
// After a login, true says nothing about the meeting yet; that outcome arrives through the
// signals.
bool XMPPReceiverMessenger::init(QJsonObject params)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    xmpp::XMPPClient* c = xmppClient();
    if (!c)
        return false;
    const QString server = text(params, Key::XmppServer);
    const int port = params.value(QLatin1String(Key::XmppPort)).toInt();
    const QString node = text(params, Key::XmppNode);
    const QString domain = text(params, Key::XmppDomain);
    const QString resource = text(params, Key::XmppResource);
    const QString password = text(params, Key::XmppPassword);
    const xmpp::ProxyLogin proxy {params.value(QLatin1String(Key::XmppProxyType)).toInt(),
                                  text(params, Key::XmppProxyUser), text(params, Key::XmppProxyPassword)};
    apiVersion = text(params, Key::ApiVersion);
    marquelVersion = text(params, Key::MarquelVersion);
    // Branding and lobby size count only as a pair. With just one of them present both are reset,
    // so values from an earlier init cannot slip into this meeting.
    if (params.contains(QLatin1String(Key::Branding)) && params.contains(QLatin1String(Key::LobbySize))) {
        branding = text(params, Key::Branding);
        lobbySize = params.value(QLatin1String(Key::LobbySize)).toInt();
    } else {
        branding.clear();
        lobbySize = 0;
    }
    // init can run again for a further meeting; without the clear the services of the earlier call
    // would be announced once more.
    services.clear();
    const QJsonArray list = params.value(QLatin1String(Key::Services)).toArray();
    for (const QJsonValue& entry : list) {
        const QJsonObject service = entry.toObject();
        bool ok = false;
        // The port is expected as decimal text. "5004" gives 5004, while "70000" exceeds the 16
        // bits, leaves ok false and is stored as 0, and so does empty text. The service stays in
        // the list either way.
        const ushort servicePort = text(service, Key::Port).toUShort(&ok, 10);
        services.append(nuvel::ServiceDefinition(text(service, Key::Name), QHostAddress(text(service, Key::Host)),
                                                 ok ? servicePort : 0));
    }
    // A repeated init has two ways to go: reuse a live connection, or drop the earlier login
    // attempt and log in afresh with the new parameters.
    if (loginRequested) {
        if (isConnected()) {
            // A new meeting on the standing connection.
            setOwnJid(c->jid());
            return createMeeting();
        }
        c->logout();
    }
    loginRequested = true;
    return c->login(server, port, node, domain, resource, password, proxy);
}
