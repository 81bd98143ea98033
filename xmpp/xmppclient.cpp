/*
 * Runs an XMPP session over one QXmppClient: it logs in and out, sends requests to the meetings
 * service and turns incoming stanzas into Qt signals. The first accepted login() builds the
 * library client, its IQ managers and the connections; later logins reuse them. An incoming IQ
 * goes from its manager to a slot here, which checks sender, pending request or IQ type before
 * emitting the matching signal. Requests stay in m_pending by id until an answer, an error or a
 * time-out removes them. m_stateLock guards m_state but not m_pending, so requests belong on this
 * object's own thread.
 */
#include "xmpp/xmppclient.h"

#include "app/core/appconfigurationmanager.h"
#include "services/proxy.h"
#include "xmpp/briscamanagers.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/mediamanagers.h"
#include "xmpp/meetingsmanagers.h"
#include "xmpp/signalingmanagers.h"
#include "xmpp/receiverstatuselement.h"

#include <QDebug>
#include <QMutexLocker>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslCertificate>
#include <QTimer>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppUtils.h>

#include <functional>
#include <type_traits>

namespace xmpp {
namespace {

// How long the meetings service has to answer a request.
constexpr int kRequestTimeoutMs = 10000;

// Offered a stanza after every kind manager: a request in one of the
// receiver's families that no kind took, its body not one the receiver reads.
class UnreadFamilyIqs : public QXmppClientExtension
{
public:
    // The callback decides how a refusal is sent, so this class needs no knowledge of XMPPClient.
    // The callback given in addExtensions() captures the client object, which deletes the library
    // client, and this extension with it, in its destructor.
    explicit UnreadFamilyIqs(std::function<void(const QXmppIq&)> refuse) : m_refuse(std::move(refuse)) {}

    // Returning true tells the library that the stanza is dealt with; returning false leaves it to
    // be handled elsewhere. True is therefore returned only once the refusal has been handed over,
    // and each filter before that lets the stanza pass untouched.
    bool handleStanza(const QDomElement& stanza) override
    {
        if (stanza.tagName() != QLatin1String("iq"))
            return false;
        // Only a get or a set expects a reply. Results and errors pass through, which lets an
        // error answer still reach onIqReceived() and be matched with its request there.
        const QString type = stanza.attribute(QStringLiteral("type"));
        if (type != QLatin1String("get") && type != QLatin1String("set"))
            return false;
        // The family is read from the first child element alone, since an IQ request carries its
        // payload there. An IQ without a child gives an empty namespace.
        const QString ns = stanza.firstChildElement().namespaceURI();
        using N = iq::FamilyNamespaces;
        // The empty test comes first so that an IQ without a body, or with a body in no namespace,
        // can't match a family whose configured namespace happens to be empty.
        if (ns.isEmpty() || (ns != N::media() && ns != N::commands() && ns != N::meetings() && ns != N::marquelSignaling()))
            return false;
        // Parsing into a plain QXmppIq is enough here: the refusal needs the id, the addresses and
        // the type, not the body that no manager could read.
        QXmppIq request;
        request.parse(stanza);
        m_refuse(request);
        return true;
    }

private:
    std::function<void(const QXmppIq&)> m_refuse;
};

// Used for logging only. The switch runs on the number rather than on the enum names, and any
// value outside 1 to 3, 0 included, reads as "Disconnected".
const char* stateWord(QXmppClient::State state)
{
    switch (int(state)) {
    case 1:
        return "Connecting";
    case 2:
        return "Connected";
    case 3:
        return "Disconnecting";
    default:
        return "Disconnected";
    }
}

} // namespace

// A null configuration falls back to the application-wide instance. No connection is made and no
// library client exists until login(), so the methods that use m_client have to cope with it being
// null.
XMPPClient::XMPPClient(QObject* parent, const nuvel::AppConfigurationManager* configuration)
    : QObject(parent)
{
    const nuvel::AppConfigurationManager& config =
        configuration ? *configuration : *nuvel::AppConfigurationManager::instance();
    // This is a static call, so the namespaces are set for the process and not for this object. It
    // has to run before stanzas arrive, because UnreadFamilyIqs compares against these namespaces.
    iq::FamilyNamespaces::configure(config);
    // The meetings service starts out empty because its address depends on the login domain;
    // login() fills it in. The device manager's address comes straight from the configuration.
    m_senders = IqSenderPolicy(QString(), config.xmppDeviceManager());
    m_meetingsPrefix = config.xmppMeetingsPrefix();
    m_caFile = config.xmppCaFile();
}

// The library client is created without a parent, so it must be deleted here. When no login got as
// far as creating it, there is nothing to release.
XMPPClient::~XMPPClient()
{
    if (!m_client)
        return;
    // Cutting the signals first matters: deleting a connected client can make it report a
    // disconnection, and that would run onDisconnected() and emit signals from an object already
    // being destroyed.
    disconnect(m_client, nullptr, this, nullptr);
    // The library client owns the extensions it was given and deletes them.
    delete m_client;
}

// Returns a snapshot taken under the lock. The state may change right after the return, so the
// sending methods test m_state themselves instead of relying on an earlier call to this one.
XMPPClient::State XMPPClient::state() const
{
    QMutexLocker locker(&m_stateLock);
    return static_cast<State>(m_state);
}

// Starts a login and returns at once. False means that nothing was started: a value was empty, the
// port was not positive, the CA file gave no certificate, or the state was not Disconnected. True
// only means that the attempt is under way; its outcome arrives later as connected() or
// loginFail(). The checks that can fail come before m_state moves to Connecting, so a refused
// login can't leave the object stuck in that state.
bool XMPPClient::login(const QString& host, const int& port, const QString& user, const QString& domain,
                       const QString& resource, const QString& password, const ProxyLogin& proxy)
{
    // The password is deliberately absent from the values logged here, so keep it out when this
    // line changes.
    qDebug() << Q_FUNC_INFO << host << port << user << domain << resource;
    if (host.isEmpty() || user.isEmpty() || domain.isEmpty() || resource.isEmpty() || password.isEmpty()
        || port <= 0) {
        qWarning() << Q_FUNC_INFO << "Impossible to start login process."
                   << "Some value is empty or invalid";
        return false;
    }
    // Prefix and domain are joined with nothing in between, so the configured prefix has to bring
    // its own separator: "m." and "corp" give "m.corp". The result is both the target of outgoing
    // requests and the sender that answers are checked against.
    m_senders.setMeetingsService(m_meetingsPrefix + domain);
    qDebug() << "XMPP Service:" << m_senders.meetingsService();

    QList<QSslCertificate> authorities;
    if (!m_caFile.isEmpty()) {
        // An empty list covers both a missing file and a file without a PEM certificate. A
        // configured file that yields nothing stops the login, rather than letting it go on
        // quietly with the default authorities.
        authorities = QSslCertificate::fromPath(m_caFile, QSsl::Pem);
        if (authorities.isEmpty()) {
            qWarning() << Q_FUNC_INFO << "Impossible to start login process."
                       << "No CA certificate in" << m_caFile;
            return false;
        }
    }

    {
        // The test and the change to Connecting share one lock, so two threads calling login()
        // together can't both get through. The second finds Connecting and returns false.
        QMutexLocker locker(&m_stateLock);
        if (m_state != Disconnected) {
            qWarning() << Q_FUNC_INFO << "Trying to make a login when not disconnected."
                       << "Current state: " << m_state;
            return false;
        }
        m_state = Connecting;
    }

    // Done once per object. A second login finds m_client set and skips this block; running it
    // again would register the managers twice and deliver each signal twice. The order inside
    // counts too: addExtensions() needs both the managers and the client, and makeConnections()
    // needs the same two.
    if (!m_client) {
        createManagers();
        qDebug() << Q_FUNC_INFO << "creating new QXmppClient";
        m_client = new QXmppClient();
        addExtensions();
        makeConnections();
    }

    QXmppConfiguration configuration;
    configuration.setHost(host);
    configuration.setPort(port);
    configuration.setDomain(domain);
    configuration.setUser(user);
    configuration.setResource(resource);
    configuration.setPassword(password);
    // With reconnection by the library switched off, a lost link ends in onDisconnected() and the
    // next attempt is up to the caller through login(). Otherwise the library could be connecting
    // again while m_state still says Disconnected.
    configuration.setAutoReconnectionEnabled(false);
    // Never in clear, never to an unverified server.
    configuration.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    configuration.setIgnoreSslErrors(false);
    // Without a configured CA file the list is empty and the setting is left alone, so the default
    // authorities apply. Passing an empty list would replace them with none.
    if (!authorities.isEmpty())
        configuration.setCaCertificates(authorities);

    // The stream's proxy is always named: a socket left to the application
    // proxy also takes the answer to an empty query, which is the web view's.
    QNetworkProxy networkProxy = QNetworkProxyFactory::proxyForQuery(
        QNetworkProxyQuery(host, port, QString(), QNetworkProxyQuery::TcpSocket))
                                     .value(0, QNetworkProxy(QNetworkProxy::NoProxy));
    // For these two proxy types the first configured proxy replaces the one found by the query,
    // and it takes the user and password given to login(). For other types, or when no proxy is
    // configured, the query's answer stays in use and the credentials in the proxy argument are
    // not applied.
    if (proxy.type == 3 || proxy.type == 4) {
        const QList<QNetworkProxy> proxies = qvoxy::configuredProxies();
        if (!proxies.isEmpty()) {
            networkProxy = proxies.first();
            networkProxy.setUser(proxy.user);
            networkProxy.setPassword(proxy.password);
        }
    }
    configuration.setNetworkProxy(networkProxy);

    // The first presence is a plain "available" one. Receiver details are added only when
    // updatePresence() is called after the connection is up.
    m_client->connectToServer(configuration, QXmppPresence(QXmppPresence::Available));
    return true;
}

// Works only from Connected: during Connecting, or when a logout is already running, it returns
// false and changes nothing. On success the state is Disconnecting, and onDisconnected() later
// sets Disconnected and emits disconnected().
bool XMPPClient::logout()
{
    if (!m_client)
        return false;
    {
        QMutexLocker locker(&m_stateLock);
        if (m_state != Connected) {
            qWarning() << Q_FUNC_INFO << "Trying to disconnect when not in connected state."
                       << "Current state: " << m_state;
            return false;
        }
        m_state = Disconnecting;
    }
    // Called after the lock is released, because the library may report the disconnection from
    // within this call. onDisconnected() would then want m_stateLock while this method still held
    // it.
    m_client->disconnectFromServer();
    return true;
}

// Gives the full address of the current session, or an empty string when not connected.
// openRequest() uses it as the sender of outgoing requests.
QString XMPPClient::jid()
{
    {
        QMutexLocker locker(&m_stateLock);
        if (m_state != Connected || !m_client) {
            qWarning() << Q_FUNC_INFO << "Impossible to get jid when user is not connected."
                       << "Current state: " << m_state;
            return QString();
        }
    }
    return m_client->configuration().jid();
}

// The common way out for requests and error answers. The state is checked under the lock but the
// send happens outside it, so a library signal raised while sending can take the lock in a slot.
// The result is the library's own report of the send, not a sign that the other side got the
// stanza.
bool XMPPClient::sendPacket(const QXmppStanza& stanza)
{
    {
        QMutexLocker locker(&m_stateLock);
        if (m_state != Connected || !m_client) {
            qWarning() << Q_FUNC_INFO << "Impossible to send a packet when user is not connected."
                       << "Current state: " << m_state;
            return false;
        }
    }
    return m_client->sendPacket(stanza);
}

// Answers a request with an error. Results and errors are turned down first, because replying to
// an answer breaks the IQ rules and could set two parties answering each other without end.
// Callers can therefore pass in any received IQ without checking its type.
bool XMPPClient::answerError(const QXmppIq& request, QXmppStanza::Error::Condition condition)
{
    if (request.type() != QXmppIq::Get && request.type() != QXmppIq::Set)
        return false;
    // The error type tells the requester what to do next: give up (cancel), authenticate (auth),
    // retry later (wait) or correct the request (modify). For example, the Forbidden sent by
    // fromMeetingsService() goes out as auth, BadRequest from the unread-body handler as modify,
    // and FeatureNotImplemented from relay() keeps the default, cancel.
    QXmppStanza::Error::Type type = QXmppStanza::Error::Cancel;
    switch (condition) {
    case QXmppStanza::Error::Forbidden:
    case QXmppStanza::Error::NotAuthorized:
        type = QXmppStanza::Error::Auth;
        break;
    case QXmppStanza::Error::ResourceConstraint:
        type = QXmppStanza::Error::Wait;
        break;
    case QXmppStanza::Error::BadRequest:
        type = QXmppStanza::Error::Modify;
        break;
    default:
        break;
    }
    QXmppIq answer(QXmppIq::Error);
    // The requester pairs the answer with its request by this id, so it must be copied unchanged.
    // The addresses are swapped, as the answer travels the other way.
    answer.setId(request.id());
    answer.setTo(request.from());
    answer.setFrom(request.to());
    answer.setError(QXmppStanza::Error(type, condition));
    return sendPacket(answer);
}

// Publishes the receiver's status inside the session's presence. When not connected the update is
// dropped with a warning and is not kept for later, so the caller has to repeat it after
// connected().
void XMPPClient::updatePresence(const QString& versionTag, const QString& status, const QString& receiverPlatform,
                                int attendantsConnected)
{
    {
        QMutexLocker locker(&m_stateLock);
        if (m_state != Connected || !m_client) {
            qWarning() << Q_FUNC_INFO << "Impossible to update presence."
                       << "Current state: " << m_state;
            return;
        }
    }
    ReceiverStatusElement element(versionTag, status, receiverPlatform, attendantsConnected);
    element.build();
    // Starting from the current presence keeps its type and other settings. setExtensions()
    // replaces the list, so repeated updates don't pile up: the presence carries just the latest
    // status element.
    QXmppPresence presence = m_client->clientPresence();
    presence.setExtensions({element});
    m_client->setClientPresence(presence);
}

// ---- requests to the meetings service

bool XMPPClient::createMeeting(const QString& apiVersion, const QString& marquelVersion,
                               const QList<nuvel::ServiceDefinition>& services, const QString& branding,
                               const int& lobbySize)
{
    // The returned bool covers the sending only. The outcome comes later, as
    // createMeetingReceived(), meetingCreatedReceived() or createMeetingError().
    iq::CreateMeetingIq request(apiVersion, marquelVersion, branding, services, lobbySize);
    return openRequest(request, CreateMeetingRequest);
}

bool XMPPClient::terminateMeeting(const QString& meetingId)
{
    iq::TerminateMeetingIq request(meetingId);
    return openRequest(request, TerminateMeetingRequest);
}

bool XMPPClient::dropFromLobby(const QString& meetingId, const QString& clientJid)
{
    // This request reports no failure by signal: both reportErrorAnswer() and expireRequest() stay
    // silent for its kind. The bool returned here is what a caller has to go by.
    iq::DropFromLobbyIq request(meetingId, clientJid);
    return openRequest(request, DropFromLobbyRequest);
}

// Shared end of the request methods: it makes sure there is an id, addresses the request to the
// meetings service, records it and sends it. The kind stored with the id is what later lets
// takeAnswer() reject an answer of the wrong sort, and lets an error answer without a body be
// reported by the right signal.
bool XMPPClient::openRequest(QXmppIq& request, RequestKind kind)
{
    if (request.id().isEmpty())
        request.setId(QXmppUtils::generateStanzaHash());
    request.setFrom(jid());
    request.setTo(m_senders.meetingsService());
    const QString id = request.id();
    // The entry is recorded before the send, so an answer can't arrive ahead of it and be ignored
    // as unknown.
    m_pending.insert(id, kind);
    // Every entry leaves after the time-out at the latest, so the table stays
    // as small as the requests of the last seconds.
    QTimer::singleShot(kRequestTimeoutMs, Qt::PreciseTimer, this, [this, id] { expireRequest(id); });
    return sendPacket(request);
}

// Runs once for each opened request, since the timer isn't stopped when an answer comes. If the
// answer has already removed the entry, the lookup fails and nothing is emitted, so a request
// can't both succeed and time out.
void XMPPClient::expireRequest(const QString& id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    const int kind = it.value();
    // The kind is copied out first because erasing makes the iterator unusable. Erasing before
    // emitting also means that a slot which opens a new request straight away finds this one
    // already gone.
    m_pending.erase(it);
    // A time-out has no error answer to take a code from, so 0 is passed. Kinds other than these
    // two lose their entry without a signal.
    if (kind == CreateMeetingRequest)
        Q_EMIT createMeetingError(0);
    else if (kind == TerminateMeetingRequest)
        Q_EMIT terminateMeetingError();
}

// Turns a failed request into the signal for its kind. Both callers remove the entry from
// m_pending first, so one request is reported here once at most. Only the create-meeting signal
// passes the error code on.
void XMPPClient::reportErrorAnswer(RequestKind kind, int code)
{
    switch (kind) {
    case CreateMeetingRequest:
        Q_EMIT createMeetingError(code);
        break;
    case TerminateMeetingRequest:
        Q_EMIT terminateMeetingError();
        break;
    case RequestReceiverJidRequest:
        Q_EMIT requestReceiverJidError();
        break;
    case DropFromLobbyRequest:
        break;
    }
}

// Gate for whatever claims to come from the meetings service. A stranger's request is answered
// with Forbidden, while a stranger's result or error is just dropped, because answerError()
// doesn't answer those. The text in "what" serves the log only.
bool XMPPClient::fromMeetingsService(const QXmppIq& iq, const char* what)
{
    if (m_senders.isAllowedSender(IqSenderPolicy::Family::Meetings, iq.from()))
        return true;
    qWarning() << Q_FUNC_INFO << "Dropping" << what << "from" << iq.from()
               << "which is not the meetings service" << m_senders.meetingsService();
    answerError(iq, QXmppStanza::Error::Forbidden);
    return false;
}

// Decides whether an IQ is a successful answer to a request of this kind, and uses up the pending
// entry if it is one. The order matters: the sender is checked before the table, so a stranger who
// guesses an id can't remove an entry. True is returned once per request, since a second answer
// with the same id finds nothing.
bool XMPPClient::takeAnswer(const QXmppIq& answer, RequestKind kind, const char* what)
{
    if (!fromMeetingsService(answer, what))
        return false;
    const auto it = m_pending.find(answer.id());
    if (it == m_pending.end())
        return false;
    // A kind that doesn't fit leaves the entry in place, so the proper answer can still arrive and
    // the time-out still applies. A terminate-meeting answer bearing the id of a create-meeting
    // request, for instance, is ignored here.
    if (it.value() != kind) {
        qDebug() << Q_FUNC_INFO << "Ignoring" << what << "answering a request of kind" << it.value();
        return false;
    }
    // From here on the request is settled, whether it succeeded or failed. An error is reported
    // and turned into false, which keeps the caller from emitting its success signal as well.
    m_pending.erase(it);
    // An error answer that echoes the request is a failure, never a success.
    if (answer.type() == QXmppIq::Error) {
        reportErrorAnswer(kind, answer.error().code());
        return false;
    }
    return true;
}

// ---- the library client's signals

void XMPPClient::onConnected()
{
    bool report = false;
    {
        QMutexLocker locker(&m_stateLock);
        report = m_state != Connected;
        m_state = Connected;
    }
    if (report)
        Q_EMIT connected();
}

// One place for all ways a session ends; the state before it decides the signal. Ending from
// Connecting is a failed login, ending from Connected or Disconnecting is a disconnection, and
// ending from Disconnected says nothing. The last case makes repeated calls harmless: after a
// socket error while Connected, onError() gets here and disconnected() is emitted, and the
// library's own notification then finds Disconnected and stays silent.
void XMPPClient::onDisconnected()
{
    int previous = Disconnected;
    {
        QMutexLocker locker(&m_stateLock);
        previous = m_state;
        m_state = Disconnected;
    }
    if (previous == Connecting)
        Q_EMIT loginFail();
    else if (previous == Connected || previous == Disconnecting)
        Q_EMIT disconnected();
}

// Socket and keep-alive errors count as the end of the session and go through onDisconnected(), so
// listeners see loginFail() or disconnected() instead of error(). A stream error is passed on with
// its condition and leaves m_state alone; the state changes when the library reports the
// disconnection.
void XMPPClient::onError(QXmppClient::Error error)
{
    qDebug() << Q_FUNC_INFO << int(error);
    switch (error) {
    case QXmppClient::NoError:
        return;
    case QXmppClient::SocketError:
    case QXmppClient::KeepAliveError:
        onDisconnected();
        return;
    case QXmppClient::XmppStreamError: {
        const QXmppStanza::Error::Condition condition = m_client->xmppStreamError();
        qDebug() << Q_FUNC_INFO << "error:" << int(error) << "error condition:" << int(condition);
        // "this->" is needed because the parameter is also called error and hides the signal of
        // that name.
        Q_EMIT this->error(condition);
        return;
    }
    }
    // Reached by error values that the switch doesn't list, so an unexpected one is still
    // reported, as an undefined condition.
    Q_EMIT this->error(QXmppStanza::Error::UndefinedCondition);
}

void XMPPClient::onLoggerChanged(QXmppLogger*) {}

void XMPPClient::onMessageReceived(const QXmppMessage& message)
{
    // Bodies may carry PINs or tokens: the sender and the size only.
    qDebug() << Q_FUNC_INFO << "from" << message.from() << "body length" << message.body().size();
    Q_EMIT messageReceived(message.body());
}

// Only departures are passed on. One without a sender is skipped, as listeners couldn't tell who
// left.
void XMPPClient::onPresenceReceived(const QXmppPresence& presence)
{
    if (presence.type() == QXmppPresence::Unavailable && !presence.from().isEmpty())
        Q_EMIT presenceUnavailable(presence.from());
}

// Catches error answers that no manager took, for example one that doesn't repeat the request's
// body. Nothing in such an answer tells what was asked, so the kind comes from m_pending. An error
// already settled by takeAnswer() has no entry left and isn't reported twice.
void XMPPClient::onIqReceived(const QXmppIq& iq)
{
    if (iq.type() != QXmppIq::Error)
        return;
    const auto it = m_pending.find(iq.id());
    if (it == m_pending.end())
        return;
    // The sender is checked before the entry is erased, so an error from elsewhere that carries a
    // known id doesn't end the request.
    if (!fromMeetingsService(iq, "error answer"))
        return;
    const auto kind = static_cast<RequestKind>(it.value());
    m_pending.erase(it);
    reportErrorAnswer(kind, iq.error().code());
}

// The errors are logged one by one but signalled once. Nothing here accepts them, and m_state is
// left to onDisconnected().
void XMPPClient::onSSLErrors(const QList<QSslError>& errors)
{
    for (const QSslError& sslError : errors)
        qDebug() << sslError;
    Q_EMIT sslError();
}

// For the log only. m_state is not derived from the library's state; it changes in login(),
// logout(), onConnected() and onDisconnected().
void XMPPClient::onStateChanged(QXmppClient::State state)
{
    qDebug() << Q_FUNC_INFO << stateWord(state);
}

void XMPPClient::onLogMessage(QXmppLogger::MessageType, const QString&) {}

// ---- the meetings managers' signals

void XMPPClient::onCreateMeetingIqReceived(const iq::CreateMeetingIq& iq)
{
    if (takeAnswer(iq, CreateMeetingRequest, "create-meeting answer"))
        Q_EMIT createMeetingReceived(static_cast<IQType>(iq.type()));
}

void XMPPClient::onMeetingCreatedIqReceived(const iq::MeetingCreatedIq& iq)
{
    if (takeAnswer(iq, CreateMeetingRequest, "meeting-created answer"))
        Q_EMIT meetingCreatedReceived(static_cast<IQType>(iq.type()), iq.meetingId(), iq.meetingUniqueId(), iq.mucJid(),
                                      iq.branding(), iq.lobbySize());
}

void XMPPClient::onTerminateMeetingIqReceived(const iq::TerminateMeetingIq& iq)
{
    if (takeAnswer(iq, TerminateMeetingRequest, "terminate-meeting answer"))
        Q_EMIT terminateMeetingReceived(static_cast<IQType>(iq.type()), iq.meetingId());
}

void XMPPClient::onMeetingTerminatedIqReceived(const iq::MeetingTerminatedIq& iq)
{
    if (takeAnswer(iq, TerminateMeetingRequest, "meeting-terminated answer"))
        Q_EMIT meetingTerminatedReceived(static_cast<IQType>(iq.type()), iq.meetingId());
}

void XMPPClient::onRequestReceiverJidIqReceived(const iq::RequestReceiverJidIq& iq)
{
    if (takeAnswer(iq, RequestReceiverJidRequest, "request-receiver-jid answer"))
        Q_EMIT requestReceiverJidReceived(static_cast<IQType>(iq.type()), iq.meetingId());
}

// The status arrives as text and is converted here, so listeners work with an enum value rather
// than with the wire format.
void XMPPClient::onReceiverJidIqReceived(const iq::ReceiverJidIq& iq)
{
    if (takeAnswer(iq, RequestReceiverJidRequest, "receiver-jid answer"))
        Q_EMIT receiverJidReceived(static_cast<IQType>(iq.type()), iq.meetingId(), iq.meetingUniqueId(),
                                   iq.receiverJid(), meetingStatusFromText(iq.status()));
}

// Lobby notices, here and in the slots that follow, are not answers to a pending request. Their
// sender is checked, but m_pending isn't consulted, and the whole IQ is passed on so that a
// listener can read its type and id.
void XMPPClient::onLobbyJoinedIqReceived(const iq::LobbyJoinedIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT lobbyJoinedIqReceived(iq);
}

void XMPPClient::onLobbyExitedIqReceived(const iq::LobbyExitedIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT lobbyExitedIqReceived(iq);
}

// An IQ handled here doesn't remove the entry that dropFromLobby() made. That entry leaves through
// onIqReceived() or at the time-out, in both cases without a signal.
void XMPPClient::onDropFromLobbyIqReceived(const iq::DropFromLobbyIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT dropFromLobbyIqReceived(iq);
}

void XMPPClient::onDroppedFromLobbyIqReceived(const iq::DroppedFromLobbyIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT droppedFromLobbyIqReceived(iq);
}

void XMPPClient::onRequestLobbyMetaIqReceived(const iq::RequestLobbyMetaIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT requestLobbyMetaIqReceived(iq);
}

void XMPPClient::onLobbyMetaIqReceived(const iq::LobbyMetaIq& iq)
{
    if (fromMeetingsService(iq, "lobby notice"))
        Q_EMIT lobbyMetaIqReceived(iq);
}

// The counterpart of fromMeetingsService() for the device-management commands. It runs before
// relay(), so a stranger gets Forbidden whatever the IQ type, and learns nothing about which types
// are accepted.
bool XMPPClient::fromDeviceManager(const QXmppIq& iq)
{
    if (m_senders.isAllowedSender(IqSenderPolicy::Family::Commands, iq.from()))
        return true;
    qWarning() << Q_FUNC_INFO << "Dropping a device-management IQ from" << iq.from()
               << "which is not the device-management service" << m_senders.deviceManager();
    answerError(iq, QXmppStanza::Error::Forbidden);
    return false;
}

// Shared end of the slots below: the rule decides by IQ type whether the signal is emitted. Iq is
// deduced from both the IQ and the signal, so pairing a slot with the signal of another kind
// doesn't compile. No sender is checked here; kinds that need it are checked before the call.
template <class Iq>
void XMPPClient::relay(const Iq& iq, IqRelayRule::Rule rule, void (XMPPClient::*signal)(const Iq&))
{
    // A refused IQ is answered only if it is a get or a set. A refused result or error is dropped
    // silently, as answerError() ignores it.
    if (!IqRelayRule::passes(rule, iq.type())) {
        // A kind taken only as an answer, sent as a request.
        answerError(iq, QXmppStanza::Error::FeatureNotImplemented);
        return;
    }
    // Acknowledged requests are answered by the user of the signal, which
    // knows the senders and refuses a stranger.
    Q_EMIT(this->*signal)(iq);
}

// The signalling slots from here to onClientInfoIqReceived() share the rule Request. To add a
// kind, write a slot like these, add its manager in createManagers() and connect the two in
// makeConnections().
void XMPPClient::onConnectToMeetingIqReceived(const iq::ConnectToMeetingIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::connectToMeetingIqReceived);
}

void XMPPClient::onConnectionRefusedIqReceived(const iq::ConnectionRefusedIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::connectionRefusedIqReceived);
}

void XMPPClient::onConnectedToMeetingIqReceived(const iq::ConnectedToMeetingIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::connectedToMeetingIqReceived);
}

void XMPPClient::onConnectToMarquelNotificationIqReceived(const iq::ConnectToMarquelNotificationIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::connectToMarquelNotificationIqReceived);
}

void XMPPClient::onSetScreenSizeIqReceived(const iq::SetScreenSizeIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::setScreenSizeIqReceived);
}

void XMPPClient::onDisconnectFromMeetingIqReceived(const iq::DisconnectFromMeetingIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::disconnectFromMeetingIqReceived);
}

void XMPPClient::onSetTeacherIqReceived(const iq::SetTeacherIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::setTeacherIqReceived);
}

void XMPPClient::onSetConnectionStatusIqReceived(const iq::SetConnectionStatusIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::setConnectionStatusIqReceived);
}

void XMPPClient::onBecomeActiveDisplayIqReceived(const iq::BecomeActiveDisplayIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::becomeActiveDisplayIqReceived);
}

void XMPPClient::onShowActiveDisplayIqReceived(const iq::ShowActiveDisplayIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::showActiveDisplayIqReceived);
}

void XMPPClient::onActiveDisplayCameraStatusIqReceived(const iq::ActiveDisplayCameraStatusIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::activeDisplayCameraStatusIqReceived);
}

void XMPPClient::onMuteScreenIqReceived(const iq::MuteScreenIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::muteScreenIqReceived);
}

void XMPPClient::onMuteMicIqReceived(const iq::MuteMicIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::muteMicIqReceived);
}

void XMPPClient::onCameraActivatedIqReceived(const iq::CameraActivatedIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::cameraActivatedIqReceived);
}

void XMPPClient::onEnableFileSharingIqReceived(const iq::EnableFileSharingIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::enableFileSharingIqReceived);
}

void XMPPClient::onShareFileIqReceived(const iq::ShareFileIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::shareFileIqReceived);
}

void XMPPClient::onShareFileResponseIqReceived(const iq::ShareFileResponseIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::shareFileResponseIqReceived);
}

void XMPPClient::onShareFileDownloadedIqReceived(const iq::ShareFileDownloadedIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::shareFileDownloadedIqReceived);
}

void XMPPClient::onAirplayRotateIqReceived(const iq::AirplayRotateIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::airplayRotateIqReceived);
}

void XMPPClient::onWebrtcNegotiationIqReceived(const iq::WebrtcNegotiationIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::webrtcNegotiationIqReceived);
}

void XMPPClient::onCallUpIqReceived(const iq::CallUpIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::callUpIqReceived);
}

void XMPPClient::onHangUpIqReceived(const iq::HangUpIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::hangUpIqReceived);
}

void XMPPClient::onAcceptCallIqReceived(const iq::AcceptCallIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::acceptCallIqReceived);
}

void XMPPClient::onTrackUuidIqReceived(const iq::TrackUuidIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::trackUuidIqReceived);
}

void XMPPClient::onClearDrawingsIqReceived(const iq::ClearDrawingsIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::clearDrawingsIqReceived);
}

void XMPPClient::onShareFileCancelIqReceived(const iq::ShareFileCancelIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::shareFileCancelIqReceived);
}

void XMPPClient::onMediaStreamLabelIqReceived(const iq::MediaStreamLabelIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::mediaStreamLabelIqReceived);
}

void XMPPClient::onSendFileIqReceived(const iq::SendFileIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::sendFileIqReceived);
}

void XMPPClient::onAcceptFileIqReceived(const iq::AcceptFileIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::acceptFileIqReceived);
}

void XMPPClient::onRejectFileIqReceived(const iq::RejectFileIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::rejectFileIqReceived);
}

void XMPPClient::onCancelSendFileIqReceived(const iq::CancelSendFileIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::cancelSendFileIqReceived);
}

void XMPPClient::onCancelReceiveFileIqReceived(const iq::CancelReceiveFileIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::cancelReceiveFileIqReceived);
}

void XMPPClient::onPresentationIqReceived(const iq::PresentationIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::presentationIqReceived);
}

void XMPPClient::onPresentationModeIqReceived(const iq::PresentationModeIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::presentationModeIqReceived);
}

// Nothing is answered here when the rule lets the IQ through. Whoever listens to the signal has to
// send the capabilities back, using the id and sender of the IQ it receives.
void XMPPClient::onGetCapabilitiesIqReceived(const iq::GetCapabilitiesIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::getCapabilitiesIqReceived);
}

void XMPPClient::onClientInfoIqReceived(const iq::ClientInfoIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::clientInfoIqReceived);
}

// The media slots use different rules, so check the rule when copying one. With
// AcknowledgedRequest the listener of the signal is expected to answer the IQ, including a refusal
// for an unknown sender.
void XMPPClient::onMediaListIqReceived(const iq::MediaListIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::mediaListIqReceived);
}

// Uses the plain Request rule, unlike the media commands around it.
void XMPPClient::onAddMediaIqReceived(const iq::AddMediaIq& iq)
{
    relay(iq, IqRelayRule::Request, &XMPPClient::addMediaIqReceived);
}

void XMPPClient::onBackMediaIqReceived(const iq::BackMediaIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::backMediaIqReceived);
}

void XMPPClient::onCancelDownloadIqReceived(const iq::CancelDownloadIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::cancelDownloadIqReceived);
}

void XMPPClient::onCancelMediaIqReceived(const iq::CancelMediaIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::cancelMediaIqReceived);
}

void XMPPClient::onDownloadMediaIqReceived(const iq::DownloadMediaIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::downloadMediaIqReceived);
}

void XMPPClient::onForwardMediaIqReceived(const iq::ForwardMediaIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::forwardMediaIqReceived);
}

// The one slot with the rule ResultOnly. If the rule turns down a get or a set of this kind, the
// sender is told FeatureNotImplemented and no signal is emitted.
void XMPPClient::onMediaAddedIqReceived(const iq::MediaAddedIq& iq)
{
    relay(iq, IqRelayRule::ResultOnly, &XMPPClient::mediaAddedIqReceived);
}

// The one slot with the rule NotResult, which unlike the request rules is named for the type it
// leaves out.
void XMPPClient::onMediaErrorIqReceived(const iq::MediaErrorIq& iq)
{
    relay(iq, IqRelayRule::NotResult, &XMPPClient::mediaErrorIqReceived);
}

void XMPPClient::onMuteMediaIqReceived(const iq::MuteMediaIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::muteMediaIqReceived);
}

void XMPPClient::onPauseMediaIqReceived(const iq::PauseMediaIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::pauseMediaIqReceived);
}

void XMPPClient::onPlayMediaIqReceived(const iq::PlayMediaIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::playMediaIqReceived);
}

void XMPPClient::onRemoveMediaIqReceived(const iq::RemoveMediaIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::removeMediaIqReceived);
}

void XMPPClient::onStopMediaIqReceived(const iq::StopMediaIq& iq)
{
    relay(iq, IqRelayRule::AcknowledgedRequest, &XMPPClient::stopMediaIqReceived);
}

// This and the following slots carry device-management commands such as reboot and update. Each
// asks fromDeviceManager() first and relays only on true; a new command of this family needs the
// same guard, because relay() doesn't look at the sender.
void XMPPClient::onAddDeviceRequestIqReceived(const iq::AddDeviceRequestIq& iq)
{
    if (fromDeviceManager(iq))
        relay(iq, IqRelayRule::Request, &XMPPClient::addDeviceRequestIqReceived);
}

void XMPPClient::onAddDeviceConfirmationtIqReceived(const iq::AddDeviceConfirmationIq& iq)
{
    if (fromDeviceManager(iq))
        relay(iq, IqRelayRule::Request, &XMPPClient::addDeviceConfirmationIqReceived);
}

void XMPPClient::onRebootIqReceived(const iq::RebootIq& iq)
{
    if (fromDeviceManager(iq))
        relay(iq, IqRelayRule::Request, &XMPPClient::rebootIqReceived);
}

void XMPPClient::onUpdateIqReceived(const iq::UpdateIq& iq)
{
    if (fromDeviceManager(iq))
        relay(iq, IqRelayRule::Request, &XMPPClient::updateIqReceived);
}

void XMPPClient::onGetDeviceInfoRequestIqReceived(const iq::GetDeviceInfoRequestIq& iq)
{
    if (fromDeviceManager(iq))
        relay(iq, IqRelayRule::Request, &XMPPClient::getDeviceInfoRequestIqReceived);
}

void XMPPClient::onSetDeviceInfoRequestIqReceived(const iq::SetDeviceInfoRequestIq& iq)
{
    if (fromDeviceManager(iq))
        relay(iq, IqRelayRule::Request, &XMPPClient::setDeviceInfoRequestIqReceived);
}

// ---- set-up of the library client

void XMPPClient::createManagers()
{
    m_meetingsManagers = {new iq::CreateMeetingManager(),     new iq::MeetingCreatedManager(),
                          new iq::TerminateMeetingManager(),  new iq::MeetingTerminatedManager(),
                          new iq::RequestReceiverJidManager(), new iq::ReceiverJidManager(),
                          new iq::LobbyJoinedManager(),       new iq::LobbyExitedManager(),
                          new iq::DropFromLobbyManager(),     new iq::DroppedFromLobbyManager(),
                          new iq::RequestLobbyMetaManager(),  new iq::LobbyMetaManager()};
    // These 36 entries have the indices 0 to 35: ConnectToMeetingManager is 0 and
    // ClientInfoManager is 35.
    m_signalingManagers = {new iq::ConnectToMeetingManager(),
                           new iq::ConnectionRefusedManager(),
                           new iq::ConnectedToMeetingManager(),
                           new iq::ConnectToMarquelNotificationManager(),
                           new iq::SetScreenSizeManager(),
                           new iq::DisconnectFromMeetingManager(),
                           new iq::SetTeacherManager(),
                           new iq::SetConnectionStatusManager(),
                           new iq::BecomeActiveDisplayManager(),
                           new iq::ShowActiveDisplayManager(),
                           new iq::ActiveDisplayCameraStatusManager(),
                           new iq::MuteScreenManager(),
                           new iq::MuteMicManager(),
                           new iq::CameraActivatedManager(),
                           new iq::EnableFileSharingManager(),
                           new iq::ShareFileManager(),
                           new iq::ShareFileResponseManager(),
                           new iq::ShareFileDownloadedManager(),
                           new iq::AirplayRotateManager(),
                           new iq::WebrtcNegotiationManager(),
                           new iq::CallUpManager(),
                           new iq::HangUpManager(),
                           new iq::AcceptCallManager(),
                           new iq::TrackUuidManager(),
                           new iq::ClearDrawingsManager(),
                           new iq::ShareFileCancelManager(),
                           new iq::MediaStreamLabelManager(),
                           new iq::SendFileManager(),
                           new iq::AcceptFileManager(),
                           new iq::RejectFileManager(),
                           new iq::CancelSendFileManager(),
                           new iq::CancelReceiveFileManager(),
                           new iq::PresentationManager(),
                           new iq::PresentationModeManager(),
                           new iq::GetCapabilitiesManager(),
                           new iq::ClientInfoManager()};
    m_mediaManagers = {new iq::MediaListManager(),    new iq::AddMediaManager(),      new iq::BackMediaManager(),
                       new iq::CancelDownloadManager(), new iq::CancelMediaManager(),   new iq::DownloadMediaManager(),
                       new iq::ForwardMediaManager(), new iq::MediaAddedManager(),    new iq::MediaErrorManager(),
                       new iq::MuteMediaManager(),    new iq::PauseMediaManager(),    new iq::PlayMediaManager(),
                       new iq::RemoveMediaManager(),  new iq::StopMediaManager()};
    m_briscaManagers = {new iq::AddDeviceRequestManager(),     new iq::AddDeviceConfirmationManager(),
                        new iq::RebootManager(),               new iq::UpdateManager(),
                        new iq::GetDeviceInfoRequestManager(), new iq::SetDeviceInfoRequestManager()};
}

// Hands the managers to the library client, which owns them from then on. The lists keep plain
// pointers for makeConnections() and must not delete them.
void XMPPClient::addExtensions()
{
    // The library offers a stanza to its extensions in this order.
    for (iq::XMPPMeetingsManager* manager : m_meetingsManagers)
        m_client->addExtension(manager);
    for (iq::XMPPMarquelSignalingManager* manager : m_signalingManagers)
        m_client->addExtension(manager);
    for (iq::XMPPMediaManager* manager : m_mediaManagers)
        m_client->addExtension(manager);
    for (iq::XMPPBriscaManager* manager : m_briscaManagers)
        m_client->addExtension(manager);
    // Has to be added last. It claims get and set IQs in the receiver's namespaces whatever their
    // content, so a manager added after it would not be offered its own requests.
    m_client->addExtension(new UnreadFamilyIqs([this](const QXmppIq& request) {
        qWarning() << Q_FUNC_INFO << "Refusing an IQ from" << request.from() << "whose body cannot be read";
        answerError(request, QXmppStanza::Error::BadRequest);
    }));
}

// Connects the library client and then each manager to the slots above. It is run once, right
// after addExtensions(); a second run would double the connections and have the slots called twice
// for one stanza.
void XMPPClient::makeConnections()
{
    connect(m_client, &QXmppClient::connected, this, &XMPPClient::onConnected);
    connect(m_client, &QXmppClient::disconnected, this, &XMPPClient::onDisconnected);
    connect(m_client, &QXmppClient::loggerChanged, this, &XMPPClient::onLoggerChanged);
    connect(m_client, &QXmppClient::messageReceived, this, &XMPPClient::onMessageReceived);
    connect(m_client, &QXmppClient::presenceReceived, this, &XMPPClient::onPresenceReceived);
    connect(m_client, &QXmppClient::iqReceived, this, &XMPPClient::onIqReceived);
    connect(m_client, &QXmppClient::sslErrors, this, &XMPPClient::onSSLErrors);
    connect(m_client, &QXmppClient::stateChanged, this, &XMPPClient::onStateChanged);
    connect(m_client, &QXmppLoggable::logMessage, this, &XMPPClient::onLogMessage);
    connect(m_client, &QXmppClient::error, this, &XMPPClient::onError);

    // Each index must match the position in createManagers(), and the cast must name the class
    // created there. For example, m_meetingsManagers[8] is the ninth entry, DropFromLobbyManager.
    // The compiler can't notice a wrong index, because the cast from the base class compiles
    // either way.
    connect(static_cast<iq::CreateMeetingManager*>(m_meetingsManagers[0]), &iq::CreateMeetingManager::createMeetingIqReceived,
            this, &XMPPClient::onCreateMeetingIqReceived);
    connect(static_cast<iq::MeetingCreatedManager*>(m_meetingsManagers[1]),
            &iq::MeetingCreatedManager::meetingCreatedIqReceived, this, &XMPPClient::onMeetingCreatedIqReceived);
    connect(static_cast<iq::TerminateMeetingManager*>(m_meetingsManagers[2]),
            &iq::TerminateMeetingManager::terminateMeetingIqReceived, this, &XMPPClient::onTerminateMeetingIqReceived);
    connect(static_cast<iq::MeetingTerminatedManager*>(m_meetingsManagers[3]),
            &iq::MeetingTerminatedManager::meetingTerminatedIqReceived, this,
            &XMPPClient::onMeetingTerminatedIqReceived);
    connect(static_cast<iq::RequestReceiverJidManager*>(m_meetingsManagers[4]),
            &iq::RequestReceiverJidManager::requestReceiverJidIqReceived, this,
            &XMPPClient::onRequestReceiverJidIqReceived);
    connect(static_cast<iq::ReceiverJidManager*>(m_meetingsManagers[5]), &iq::ReceiverJidManager::receiverJidIqReceived,
            this, &XMPPClient::onReceiverJidIqReceived);
    connect(static_cast<iq::LobbyJoinedManager*>(m_meetingsManagers[6]), &iq::LobbyJoinedManager::lobbyJoinedIqReceived,
            this, &XMPPClient::onLobbyJoinedIqReceived);
    connect(static_cast<iq::LobbyExitedManager*>(m_meetingsManagers[7]), &iq::LobbyExitedManager::lobbyExitedIqReceived,
            this, &XMPPClient::onLobbyExitedIqReceived);
    connect(static_cast<iq::DropFromLobbyManager*>(m_meetingsManagers[8]),
            &iq::DropFromLobbyManager::dropFromLobbyIqReceived, this, &XMPPClient::onDropFromLobbyIqReceived);
    connect(static_cast<iq::DroppedFromLobbyManager*>(m_meetingsManagers[9]),
            &iq::DroppedFromLobbyManager::droppedFromLobbyIqReceived, this, &XMPPClient::onDroppedFromLobbyIqReceived);
    connect(static_cast<iq::RequestLobbyMetaManager*>(m_meetingsManagers[10]),
            &iq::RequestLobbyMetaManager::requestLobbyMetaIqReceived, this, &XMPPClient::onRequestLobbyMetaIqReceived);
    connect(static_cast<iq::LobbyMetaManager*>(m_meetingsManagers[11]), &iq::LobbyMetaManager::lobbyMetaIqReceived, this,
            &XMPPClient::onLobbyMetaIqReceived);
    // Indices start again at 0 for each list. This block runs from 0 to 35 in m_signalingManagers.
    connect(static_cast<iq::ConnectToMeetingManager*>(m_signalingManagers[0]), &iq::ConnectToMeetingManager::connectToMeetingIqReceived, this,
            &XMPPClient::onConnectToMeetingIqReceived);
    connect(static_cast<iq::ConnectionRefusedManager*>(m_signalingManagers[1]), &iq::ConnectionRefusedManager::connectionRefusedIqReceived, this,
            &XMPPClient::onConnectionRefusedIqReceived);
    connect(static_cast<iq::ConnectedToMeetingManager*>(m_signalingManagers[2]), &iq::ConnectedToMeetingManager::connectedToMeetingIqReceived, this,
            &XMPPClient::onConnectedToMeetingIqReceived);
    connect(static_cast<iq::ConnectToMarquelNotificationManager*>(m_signalingManagers[3]), &iq::ConnectToMarquelNotificationManager::connectToMarquelNotificationIqReceived, this,
            &XMPPClient::onConnectToMarquelNotificationIqReceived);
    connect(static_cast<iq::SetScreenSizeManager*>(m_signalingManagers[4]), &iq::SetScreenSizeManager::setScreenSizeIqReceived, this,
            &XMPPClient::onSetScreenSizeIqReceived);
    connect(static_cast<iq::DisconnectFromMeetingManager*>(m_signalingManagers[5]), &iq::DisconnectFromMeetingManager::disconnectFromMeetingIqReceived, this,
            &XMPPClient::onDisconnectFromMeetingIqReceived);
    connect(static_cast<iq::SetTeacherManager*>(m_signalingManagers[6]), &iq::SetTeacherManager::setTeacherIqReceived, this,
            &XMPPClient::onSetTeacherIqReceived);
    connect(static_cast<iq::SetConnectionStatusManager*>(m_signalingManagers[7]), &iq::SetConnectionStatusManager::setConnectionStatusIqReceived, this,
            &XMPPClient::onSetConnectionStatusIqReceived);
    connect(static_cast<iq::BecomeActiveDisplayManager*>(m_signalingManagers[8]), &iq::BecomeActiveDisplayManager::becomeActiveDisplayIqReceived, this,
            &XMPPClient::onBecomeActiveDisplayIqReceived);
    connect(static_cast<iq::ShowActiveDisplayManager*>(m_signalingManagers[9]), &iq::ShowActiveDisplayManager::showActiveDisplayIqReceived, this,
            &XMPPClient::onShowActiveDisplayIqReceived);
    connect(static_cast<iq::ActiveDisplayCameraStatusManager*>(m_signalingManagers[10]), &iq::ActiveDisplayCameraStatusManager::activeDisplayCameraStatusIqReceived, this,
            &XMPPClient::onActiveDisplayCameraStatusIqReceived);
    connect(static_cast<iq::MuteScreenManager*>(m_signalingManagers[11]), &iq::MuteScreenManager::muteScreenIqReceived, this,
            &XMPPClient::onMuteScreenIqReceived);
    connect(static_cast<iq::MuteMicManager*>(m_signalingManagers[12]), &iq::MuteMicManager::muteMicIqReceived, this,
            &XMPPClient::onMuteMicIqReceived);
    connect(static_cast<iq::CameraActivatedManager*>(m_signalingManagers[13]), &iq::CameraActivatedManager::cameraActivatedIqReceived, this,
            &XMPPClient::onCameraActivatedIqReceived);
    connect(static_cast<iq::EnableFileSharingManager*>(m_signalingManagers[14]), &iq::EnableFileSharingManager::enableFileSharingIqReceived, this,
            &XMPPClient::onEnableFileSharingIqReceived);
    connect(static_cast<iq::ShareFileManager*>(m_signalingManagers[15]), &iq::ShareFileManager::shareFileIqReceived, this,
            &XMPPClient::onShareFileIqReceived);
    connect(static_cast<iq::ShareFileResponseManager*>(m_signalingManagers[16]), &iq::ShareFileResponseManager::shareFileResponseIqReceived, this,
            &XMPPClient::onShareFileResponseIqReceived);
    connect(static_cast<iq::ShareFileDownloadedManager*>(m_signalingManagers[17]), &iq::ShareFileDownloadedManager::shareFileDownloadedIqReceived, this,
            &XMPPClient::onShareFileDownloadedIqReceived);
    connect(static_cast<iq::AirplayRotateManager*>(m_signalingManagers[18]), &iq::AirplayRotateManager::airplayRotateIqReceived, this,
            &XMPPClient::onAirplayRotateIqReceived);
    connect(static_cast<iq::WebrtcNegotiationManager*>(m_signalingManagers[19]), &iq::WebrtcNegotiationManager::webrtcNegotiationIqReceived, this,
            &XMPPClient::onWebrtcNegotiationIqReceived);
    connect(static_cast<iq::CallUpManager*>(m_signalingManagers[20]), &iq::CallUpManager::callUpIqReceived, this,
            &XMPPClient::onCallUpIqReceived);
    connect(static_cast<iq::HangUpManager*>(m_signalingManagers[21]), &iq::HangUpManager::hangUpIqReceived, this,
            &XMPPClient::onHangUpIqReceived);
    connect(static_cast<iq::AcceptCallManager*>(m_signalingManagers[22]), &iq::AcceptCallManager::acceptCallIqReceived, this,
            &XMPPClient::onAcceptCallIqReceived);
    connect(static_cast<iq::TrackUuidManager*>(m_signalingManagers[23]), &iq::TrackUuidManager::trackUuidIqReceived, this,
            &XMPPClient::onTrackUuidIqReceived);
    connect(static_cast<iq::ClearDrawingsManager*>(m_signalingManagers[24]), &iq::ClearDrawingsManager::clearDrawingsIqReceived, this,
            &XMPPClient::onClearDrawingsIqReceived);
    connect(static_cast<iq::ShareFileCancelManager*>(m_signalingManagers[25]), &iq::ShareFileCancelManager::shareFileCancelIqReceived, this,
            &XMPPClient::onShareFileCancelIqReceived);
    connect(static_cast<iq::MediaStreamLabelManager*>(m_signalingManagers[26]), &iq::MediaStreamLabelManager::mediaStreamLabelIqReceived, this,
            &XMPPClient::onMediaStreamLabelIqReceived);
    connect(static_cast<iq::SendFileManager*>(m_signalingManagers[27]), &iq::SendFileManager::sendFileIqReceived, this,
            &XMPPClient::onSendFileIqReceived);
    connect(static_cast<iq::AcceptFileManager*>(m_signalingManagers[28]), &iq::AcceptFileManager::acceptFileIqReceived, this,
            &XMPPClient::onAcceptFileIqReceived);
    connect(static_cast<iq::RejectFileManager*>(m_signalingManagers[29]), &iq::RejectFileManager::rejectFileIqReceived, this,
            &XMPPClient::onRejectFileIqReceived);
    connect(static_cast<iq::CancelSendFileManager*>(m_signalingManagers[30]), &iq::CancelSendFileManager::cancelSendFileIqReceived, this,
            &XMPPClient::onCancelSendFileIqReceived);
    connect(static_cast<iq::CancelReceiveFileManager*>(m_signalingManagers[31]), &iq::CancelReceiveFileManager::cancelReceiveFileIqReceived, this,
            &XMPPClient::onCancelReceiveFileIqReceived);
    connect(static_cast<iq::PresentationManager*>(m_signalingManagers[32]), &iq::PresentationManager::presentationIqReceived, this,
            &XMPPClient::onPresentationIqReceived);
    connect(static_cast<iq::PresentationModeManager*>(m_signalingManagers[33]), &iq::PresentationModeManager::presentationModeIqReceived, this,
            &XMPPClient::onPresentationModeIqReceived);
    connect(static_cast<iq::GetCapabilitiesManager*>(m_signalingManagers[34]), &iq::GetCapabilitiesManager::getCapabilitiesIqReceived, this,
            &XMPPClient::onGetCapabilitiesIqReceived);
    connect(static_cast<iq::ClientInfoManager*>(m_signalingManagers[35]), &iq::ClientInfoManager::clientInfoIqReceived, this,
            &XMPPClient::onClientInfoIqReceived);
    // The media block covers indices 0 to 13; MediaAddedManager at 7 and MediaErrorManager at 8
    // are the two whose slots use rules of their own.
    connect(static_cast<iq::MediaListManager*>(m_mediaManagers[0]), &iq::MediaListManager::mediaListIqReceived, this,
            &XMPPClient::onMediaListIqReceived);
    connect(static_cast<iq::AddMediaManager*>(m_mediaManagers[1]), &iq::AddMediaManager::addMediaIqReceived, this,
            &XMPPClient::onAddMediaIqReceived);
    connect(static_cast<iq::BackMediaManager*>(m_mediaManagers[2]), &iq::BackMediaManager::backMediaIqReceived, this,
            &XMPPClient::onBackMediaIqReceived);
    connect(static_cast<iq::CancelDownloadManager*>(m_mediaManagers[3]), &iq::CancelDownloadManager::cancelDownloadIqReceived, this,
            &XMPPClient::onCancelDownloadIqReceived);
    connect(static_cast<iq::CancelMediaManager*>(m_mediaManagers[4]), &iq::CancelMediaManager::cancelMediaIqReceived, this,
            &XMPPClient::onCancelMediaIqReceived);
    connect(static_cast<iq::DownloadMediaManager*>(m_mediaManagers[5]), &iq::DownloadMediaManager::downloadMediaIqReceived, this,
            &XMPPClient::onDownloadMediaIqReceived);
    connect(static_cast<iq::ForwardMediaManager*>(m_mediaManagers[6]), &iq::ForwardMediaManager::forwardMediaIqReceived, this,
            &XMPPClient::onForwardMediaIqReceived);
    connect(static_cast<iq::MediaAddedManager*>(m_mediaManagers[7]), &iq::MediaAddedManager::mediaAddedIqReceived, this,
            &XMPPClient::onMediaAddedIqReceived);
    connect(static_cast<iq::MediaErrorManager*>(m_mediaManagers[8]), &iq::MediaErrorManager::mediaErrorIqReceived, this,
            &XMPPClient::onMediaErrorIqReceived);
    connect(static_cast<iq::MuteMediaManager*>(m_mediaManagers[9]), &iq::MuteMediaManager::muteMediaIqReceived, this,
            &XMPPClient::onMuteMediaIqReceived);
    connect(static_cast<iq::PauseMediaManager*>(m_mediaManagers[10]), &iq::PauseMediaManager::pauseMediaIqReceived, this,
            &XMPPClient::onPauseMediaIqReceived);
    connect(static_cast<iq::PlayMediaManager*>(m_mediaManagers[11]), &iq::PlayMediaManager::playMediaIqReceived, this,
            &XMPPClient::onPlayMediaIqReceived);
    connect(static_cast<iq::RemoveMediaManager*>(m_mediaManagers[12]), &iq::RemoveMediaManager::removeMediaIqReceived, this,
            &XMPPClient::onRemoveMediaIqReceived);
    connect(static_cast<iq::StopMediaManager*>(m_mediaManagers[13]), &iq::StopMediaManager::stopMediaIqReceived, this,
            &XMPPClient::onStopMediaIqReceived);
    // The device-management block covers indices 0 to 5. Its slots check the sender before they
    // relay, so connect a manager of this list to its slot and not directly to the outgoing
    // signal.
    connect(static_cast<iq::AddDeviceRequestManager*>(m_briscaManagers[0]), &iq::AddDeviceRequestManager::addDeviceRequestIqReceived, this,
            &XMPPClient::onAddDeviceRequestIqReceived);
    connect(static_cast<iq::AddDeviceConfirmationManager*>(m_briscaManagers[1]), &iq::AddDeviceConfirmationManager::addDeviceConfirmationIqReceived, this,
            &XMPPClient::onAddDeviceConfirmationtIqReceived);
    connect(static_cast<iq::RebootManager*>(m_briscaManagers[2]), &iq::RebootManager::rebootIqReceived, this,
            &XMPPClient::onRebootIqReceived);
    connect(static_cast<iq::UpdateManager*>(m_briscaManagers[3]), &iq::UpdateManager::updateIqReceived, this,
            &XMPPClient::onUpdateIqReceived);
    connect(static_cast<iq::GetDeviceInfoRequestManager*>(m_briscaManagers[4]), &iq::GetDeviceInfoRequestManager::getDeviceInfoRequestIqReceived, this,
            &XMPPClient::onGetDeviceInfoRequestIqReceived);
    connect(static_cast<iq::SetDeviceInfoRequestManager*>(m_briscaManagers[5]), &iq::SetDeviceInfoRequestManager::setDeviceInfoRequestIqReceived, this,
            &XMPPClient::onSetDeviceInfoRequestIqReceived);
}

} // namespace xmpp
