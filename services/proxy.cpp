/*
 * Applies a proxy configuration to the whole process, tests it with a request and reports the
 * result through proxyConfigured. One installed Qt factory answers proxy queries from a shared,
 * mutex-guarded State, which holds a PAC or system factory or else a fixed proxy, plus a separate
 * answer for the web engine. Proxy::configure() cancels running requests, stores the credentials
 * and picks a path; a remote PAC file is first downloaded, size-limited and parsed. Replies come
 * back through onFinished(), which looks up the handler stored with the request and tells it
 * whether its attempt is still the latest.
 */
#include "services/proxy.h"

#include "app/core/appconfigurationmanager.h"

#include <QAuthenticator>
#include <QDebug>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace qvoxy {
namespace {

// Unread bytes a PAC download may hold at once.
constexpr qint64 kPacReadChunk = 64 * 1024;

// The engine whose evaluator the configured PAC factory borrows, if any.
const Proxy* g_pacFactoryOwner = nullptr;

// What the configuration answers and the web engine's proxy. Kept apart from
// the installed factory, which Qt deletes whenever another one or a fixed
// application proxy is set.
struct State
{
    // Held for a whole query, so the factory cannot be replaced while it is answering.
    QMutex mutex;
    std::unique_ptr<QNetworkProxyFactory> factory; // PAC or system; null: fixed
    QNetworkProxy fixed {QNetworkProxy::NoProxy};
    // NoProxy here means no separate answer: the engine then gets what other queries get.
    QNetworkProxy webEngine {QNetworkProxy::NoProxy};
    // Set by ensureInstalled() and cleared when Qt deletes the factory, so the next configuration
    // installs a new one.
    bool installed = false;
};

// Never destroyed: Qt deletes the installed factory, which reads it, at exit.
State& state()
{
    static State* s = new State;
    return *s;
}

// The web engine takes QNetworkProxy::applicationProxy(), which asks with an
// empty socket query; every socket and request of ours names where it goes,
// and configuredProxies() asks without a URL as a URL request.
bool isEngineQuery(const QNetworkProxyQuery& query)
{
    return query.queryType() == QNetworkProxyQuery::TcpSocket && query.url().isEmpty() && query.localPort() < 0;
}

class ApplicationProxyFactory : public QNetworkProxyFactory
{
public:
    ~ApplicationProxyFactory() override
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        s.installed = false;
    }

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        if (s.webEngine.type() != QNetworkProxy::NoProxy && isEngineQuery(query))
            return {s.webEngine};
        return s.factory ? s.factory->queryProxy(query) : QList<QNetworkProxy> {s.fixed};
    }
};

void ensureInstalled()
{
    State& s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (s.installed)
            return;
        s.installed = true;
    }
    // Called with the lock released, since Qt may enter the factory's methods, which take the same
    // non-recursive mutex. The flag is already set, so a second caller does not install another.
    QNetworkProxyFactory::setApplicationProxyFactory(new ApplicationProxyFactory);
}

// Applies a configuration: a PAC or system factory, else the fixed proxy.
void configureProcess(std::unique_ptr<QNetworkProxyFactory> factory, const QNetworkProxy& fixed,
                      const Proxy* pacOwner = nullptr)
{
    State& s = state();
    {
        QMutexLocker lock(&s.mutex);
        s.factory = std::move(factory);
        s.fixed = fixed;
    }
    g_pacFactoryOwner = pacOwner;
    ensureInstalled();
}

} // namespace

// The query has no URL, so a PAC or system factory answers for its test URL; a fixed proxy is
// returned as it is.
QList<QNetworkProxy> configuredProxies()
{
    QNetworkProxyQuery query;
    query.setQueryType(QNetworkProxyQuery::UrlRequest);
    return QNetworkProxyFactory::proxyForQuery(query);
}

QNetworkProxy configuredProxy()
{
    const QList<QNetworkProxy> proxies = configuredProxies();
    return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

void setWebEngineProxy(const QNetworkProxy& proxy)
{
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        s.webEngine = proxy;
    }
    ensureInstalled();
}

Configuration::Configuration(QObject* parent)
    : QObject(parent)
{
}

Configuration::Configuration(ProxyType type, const QString& host, const QString& port, const QString& user,
                             const QString& password, const QString& pacLocation, QObject* parent)
    : QObject(parent)
    , m_type(type)
    , m_host(host)
    , m_port(port)
    , m_user(user)
    , m_password(password)
    , m_pacLocation(pacLocation)
{
}

// A QObject cannot be copied, so a new one without a parent is made and just the settings are
// taken over.
Configuration::Configuration(const Configuration& other)
    : QObject(nullptr)
{
    *this = other;
}

Configuration& Configuration::operator=(const Configuration& other)
{
    m_type = other.m_type;
    m_host = other.m_host;
    m_port = other.m_port;
    m_user = other.m_user;
    m_password = other.m_password;
    m_pacLocation = other.m_pacLocation;
    return *this;
}

bool Configuration::operator==(const Configuration& other) const
{
    return m_type == other.m_type && m_host == other.m_host && m_port == other.m_port && m_user == other.m_user
           && m_password == other.m_password && m_pacLocation == other.m_pacLocation;
}

// For PAC and system types the answer comes from the proxy now in force in the process, not from
// this object's fields, so it can change between calls. A direct connection or an unlisted type
// gives an empty string.
QString Configuration::schemeForType() const
{
    switch (m_type) {
    case HttpProxy:
        return QStringLiteral("http");
    case Socks5:
        return QStringLiteral("socks5");
    case ProxyAutoConfiguration:
    case SystemProxy:
        switch (configuredProxy().type()) {
        case QNetworkProxy::Socks5Proxy:
            return QStringLiteral("socks5");
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            return QStringLiteral("http");
        case QNetworkProxy::FtpCachingProxy:
            return QStringLiteral("ftp");
        default:
            return QString();
        }
    default:
        return QString();
    }
}

Proxy::Proxy(const QString& testUrl, QObject* parent)
    : QObject(parent)
    , m_qNetworkAccessManager(new QNetworkAccessManager)
    , m_testUrl(testUrl)
    , m_pacParser(std::make_unique<PacParser>())
    , m_maxPacBytes(nuvel::AppConfigurationManager::instance()->proxyMaxPacBytes())
{
    qRegisterMetaType<qvoxy::Proxy::Result>("qvoxy::Proxy::Result");
    connect(m_qNetworkAccessManager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &Proxy::onProxyAuthenticationRequired);
    connect(m_qNetworkAccessManager, &QNetworkAccessManager::finished, this, &Proxy::onFinished);
}

// Resets the process to a direct connection just when the PAC factory in force borrows this
// object's evaluator; a fixed or system proxy set earlier stays.
Proxy::~Proxy()
{
    // The installed factory must not outlive the evaluator it borrows.
    if (g_pacFactoryOwner == this)
        configureProcess(nullptr, QNetworkProxy(QNetworkProxy::NoProxy));
    m_pending.clear();
    m_pacBodies.clear();
    disconnect(m_qNetworkAccessManager, nullptr, this, nullptr);
    m_qNetworkAccessManager->deleteLater();
}

// A result can be reported before this returns, as for NoProxy or missing parameters, so receivers
// must be connected beforehand.
void Proxy::configure(const Configuration& configuration)
{
    // A newer attempt supersedes a running one: its request is cancelled and
    // reports, but no longer changes the process-wide proxy.
    ++m_attempt;
    // An abort finishes the reply at once and edits m_pending: walk a copy.
    const QList<QNetworkReply*> running = m_pending.keys();
    // The attempt number is raised before the aborts because an abort runs the reply's handler at
    // once, which must already count as outdated. The contains() check guards against a reply that
    // went away during an earlier abort.
    for (QNetworkReply* reply : running) {
        if (m_pending.contains(reply) && reply->isRunning())
            reply->abort();
    }

    m_user = configuration.user();
    m_password = configuration.password();
    // Without this, Qt could reuse connections and credentials of the previous proxy, and the test
    // would prove nothing about the new one.
    m_qNetworkAccessManager->clearAccessCache();

    switch (configuration.type()) {
    case Configuration::NoProxy:
        m_user.clear();
        m_password.clear();
        configureProcess(nullptr, QNetworkProxy(QNetworkProxy::NoProxy));
        Q_EMIT proxyConfigured(Ok);
        return;
    case Configuration::ProxyAutoConfiguration:
        configurePac(configuration.pacLocation());
        return;
    case Configuration::SystemProxy:
        // Not Qt's system configuration: the web engine would then bypass Qt.
        configureProcess(std::make_unique<SystemProxyFactory>(m_testUrl), QNetworkProxy(QNetworkProxy::NoProxy));
        sendTestRequest("HEAD", QUrl(m_testUrl), [this](QNetworkReply* r, bool c) { onTestFinished(r, c); });
        return;
    case Configuration::HttpProxy:
    case Configuration::Socks5:
        configureManualProxy(configuration);
        return;
    default:
        // The proxy in force is left as it was.
        Q_EMIT proxyConfigured(IncompleteParameters);
        return;
    }
}

// Accepts a bare host or a URL whose scheme fits the type. For an HTTP proxy, myproxy parses as a
// path, gets the http scheme put in front and yields the host; myproxy:3128 parses as scheme
// myproxy and is refused, as is a socks5 URL. The port comes from the port field alone.
void Proxy::configureManualProxy(const Configuration& configuration)
{
    const QString scheme = configuration.schemeForType();
    QUrl url(configuration.host(), QUrl::TolerantMode);
    if (url.isValid() && url.host().isEmpty() && url.scheme().isEmpty())
        url = QUrl(scheme + QStringLiteral("://") + configuration.host(), QUrl::TolerantMode);
    if (url.host().isEmpty() || url.scheme() != scheme || configuration.port().isEmpty()) {
        Q_EMIT proxyConfigured(IncompleteParameters);
        return;
    }
    const auto type =
        configuration.type() == Configuration::HttpProxy ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy;
    // Installed before the test so that the request goes through it. A failed test is just
    // reported; the proxy stays in force.
    configureProcess(nullptr, QNetworkProxy(type, url.host(), configuration.port().toUShort(), configuration.user(),
                                            configuration.password()));
    sendTestRequest("HEAD", QUrl(m_testUrl), [this](QNetworkReply* r, bool c) { onTestFinished(r, c); });
}

// A local script is parsed and installed at once; a remote one is downloaded first, through the
// proxy still in force, and installed by onPacDownloaded().
void Proxy::configurePac(const QString& location)
{
    if (location.isEmpty() || !m_pacParser) {
        Q_EMIT proxyConfigured(InvalidPacFile);
        return;
    }
    const QUrl url(location, QUrl::TolerantMode);
    // Drive letters, file URLs and absolute paths are local files.
    const bool local = url.scheme().size() == 1 || url.isLocalFile() || location.startsWith(QLatin1Char('/'));
    if (local) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : location;
        // Parsing unloads the previous script even if it fails; a PAC factory installed earlier by
        // this object then answers with a direct connection.
        if (!m_pacParser->parseFile(path.toStdString())) {
            Q_EMIT proxyConfigured(InvalidPacFile);
            return;
        }
        installPacFactory();
        sendTestRequest("HEAD", QUrl(m_testUrl), [this](QNetworkReply* r, bool c) { onTestFinished(r, c); });
        return;
    }
    const QUrl remote = url.scheme().isEmpty() ? QUrl(QStringLiteral("http://") + location) : url;
    QNetworkReply* reply = sendTestRequest("GET", remote, [this](QNetworkReply* r, bool c) { onPacDownloaded(r, c); });
    if (!reply)
        return;
    // The reply keeps no more than this unread; the body is taken as it comes.
    reply->setReadBufferSize(kPacReadChunk);
    // Must exist before data arrives: readPacBody() ignores replies without an entry.
    m_pacBodies.insert(reply, PacBody());
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses a declared oversize before the body is read. Without a length header the limit
        // is enforced by readPacBody().
        if (length.isValid() && length.toLongLong() > m_maxPacBytes && m_pacBodies.contains(reply)) {
            qWarning().noquote() << "PAC file of" << length.toLongLong() << "bytes refused; the maximum is"
                                 << m_maxPacBytes << "(proxy/maxpacbytes)";
            // Set before abort(), which runs onPacDownloaded() at once; the mark makes it report
            // InvalidPacFile instead of InvalidPacURL.
            m_pacBodies[reply].tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readPacBody(reply); });
}

void Proxy::readPacBody(QNetworkReply* reply)
{
    auto it = m_pacBodies.find(reply);
    if (it == m_pacBodies.end() || it->tooLarge)
        return;
    while (reply->bytesAvailable() > 0) {
        // With a maximum of 100 and 90 bytes held, room is 10 and at most 11 are read; 101 bytes
        // held means refusal.
        const qint64 room = m_maxPacBytes - it->bytes.size();
        // One byte past the maximum tells an oversized body from one that just fits.
        it->bytes += reply->read(qMin<qint64>(reply->bytesAvailable(), room + 1));
        if (it->bytes.size() > m_maxPacBytes) {
            qWarning().noquote() << "PAC file larger than" << m_maxPacBytes << "bytes refused (proxy/maxpacbytes)";
            it->tooLarge = true;
            it->bytes.clear();
            reply->abort();
            // After the abort the entry may be gone and the iterator dead, so leave at once.
            return;
        }
    }
}

void Proxy::installPacFactory()
{
    configureProcess(std::make_unique<PACProxyFactory>(m_pacParser.get(), m_testUrl),
                     QNetworkProxy(QNetworkProxy::NoProxy), this);
}

void Proxy::onPacDownloaded(QNetworkReply* reply, bool current)
{
    reply->deleteLater();
    // Takes the bytes still unread after the last readyRead, before the entry is removed.
    readPacBody(reply);
    const PacBody body = m_pacBodies.take(reply);
    // Checked before the error code, since a refused download can also carry the error of its
    // abort.
    if (body.tooLarge) {
        Q_EMIT proxyConfigured(InvalidPacFile);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        Q_EMIT proxyConfigured(reply->error() == QNetworkReply::ProxyAuthenticationRequiredError
                                   ? ProxyAuthenticationRequired
                                   : InvalidPacURL);
        return;
    }
    // A superseded download must not replace the script of the newer attempt.
    if (!current) {
        Q_EMIT proxyConfigured(NetworkError);
        return;
    }
    if (!m_pacParser->parseString(QString::fromUtf8(body.bytes).toStdString())) {
        Q_EMIT proxyConfigured(InvalidPacFile);
        return;
    }
    installPacFactory();
    sendTestRequest("HEAD", QUrl(m_testUrl), [this](QNetworkReply* r, bool c) { onTestFinished(r, c); });
}

// Reports even for a superseded test, so a cancelled one yields NetworkError. HTTP failures such
// as 404 are errors to Qt too and give the same result.
void Proxy::onTestFinished(QNetworkReply* reply, bool current)
{
    Q_UNUSED(current)
    reply->deleteLater();
    switch (reply->error()) {
    case QNetworkReply::NoError:
        Q_EMIT proxyConfigured(Ok);
        break;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        Q_EMIT proxyConfigured(ProxyAuthenticationRequired);
        break;
    default:
        Q_EMIT proxyConfigured(NetworkError);
        break;
    }
}

QNetworkReply* Proxy::sendTestRequest(const QByteArray& method, const QUrl& url, Handler handler)
{
    // Lets the new request offer the credentials once.
    m_credentialsOffered = false;
    if (!m_qNetworkAccessManager) {
        Q_EMIT proxyConfigured(NetworkError);
        return nullptr;
    }
    const QNetworkRequest request(url);
    QNetworkReply* reply = method == "HEAD" ? m_qNetworkAccessManager->head(request)
                                            : m_qNetworkAccessManager->get(request);
    m_pending.insert(reply, {std::move(handler), m_attempt});
    // The time-out belongs to this reply alone.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
    timer->start(kTestTimeoutMs);
    return reply;
}

void Proxy::onFinished(QNetworkReply* reply)
{
    if (!reply) {
        Q_EMIT proxyConfigured(NetworkError);
        return;
    }
    const auto it = m_pending.find(reply);
    if (it == m_pending.end()) {
        reply->deleteLater();
        return;
    }
    // Copied and erased before the call: the handler may send the next request, which inserts into
    // m_pending and could invalidate the iterator.
    const Pending pending = it.value();
    m_pending.erase(it);
    pending.handler(reply, pending.attempt == m_attempt);
}

// A second challenge after the pair was offered means it was refused. Leaving the authenticator
// unset then makes Qt end the request with ProxyAuthenticationRequiredError, which the handlers
// report as ProxyAuthenticationRequired.
void Proxy::onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator)
{
    Q_UNUSED(proxy)
    if (!authenticator || m_user.isEmpty() || m_password.isEmpty() || m_credentialsOffered)
        return;
    authenticator->setUser(m_user);
    authenticator->setPassword(m_password);
    m_credentialsOffered = true;
}

} // namespace qvoxy
