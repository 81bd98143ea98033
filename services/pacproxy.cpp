/*
 * Answers Qt's proxy queries either from a PAC script or from the system settings. PacParser loads
 * a script into the pacparser library and asks it about a URL and host; PACProxyFactory passes
 * queries to it and turns the text answer into QNetworkProxy objects in the order given. The
 * library's state is global, so loading, asking and cleaning up all take one process-wide lock.
 */
#include "services/pacproxy.h"

#include <pacparser.h>

#include <QNetworkProxy>
#include <QRegularExpression>
#include <QUrl>

#include <mutex>

namespace qvoxy {
namespace {

std::mutex& libraryLock()
{
    static std::mutex lock;
    return lock;
}

// A socket query carries a URL such as //xmpp-host:5222, without a scheme, which is why the prefix
// starts with slashes. The query is taken by value, so the caller's is unchanged.
QNetworkProxyQuery withTestUrl(QNetworkProxyQuery query, const QString& testUrl)
{
    const QString text = query.url().url();
    if (text.isEmpty() || text.startsWith(QLatin1String("//xmpp")))
        query.setUrl(QUrl(testUrl, QUrl::TolerantMode));
    return query;
}

} // namespace

PacParser::~PacParser()
{
    std::lock_guard<std::mutex> lock(libraryLock());
    if (m_loaded)
        pacparser_cleanup();
}

// Unloads this instance's script before trying the new one, so after a false return, even for an
// empty argument, findProxy() has nothing to ask and returns null.
template <typename Parse>
bool PacParser::parse(const std::string& argument, Parse parseWith)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    if (m_loaded) {
        pacparser_cleanup();
        m_loaded = false;
    }
    if (argument.empty())
        return false;
    if (!pacparser_init())
        return false;
    if (!parseWith(argument.c_str())) {
        // Undoes the init, as m_loaded stays false and the destructor would skip the cleanup.
        pacparser_cleanup();
        return false;
    }
    m_loaded = true;
    return true;
}

bool PacParser::parseString(const std::string& script)
{
    // The script text is evaluated in the library's global context.
    return parse(script, [](const char* text) { return pacparser_parse_pac_string(text) != 0; });
}

bool PacParser::parseFile(const std::string& path)
{
    return parse(path, [](const char* file) { return pacparser_parse_pac_file(file) != 0; });
}

const char* PacParser::findProxy(const std::string& url, const std::string& host)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    if (!m_loaded || url.empty() || host.empty())
        return nullptr;
    const char* answer = pacparser_find_proxy(url.c_str(), host.c_str());
    if (!answer)
        return nullptr;
    // The library's text may be overwritten by the next call on any thread.
    thread_local std::string copy;
    copy = answer;
    // Valid on this thread until its next successful findProxy(), on whichever instance.
    return copy.c_str();
}

QList<QNetworkProxy> proxiesFromPacAnswer(const QString& answer)
{
    QList<QNetworkProxy> proxies;
    for (const QString& part : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString keyword = words.first().toUpper();
        if (keyword == QLatin1String("DIRECT")) {
            proxies.append(QNetworkProxy(QNetworkProxy::NoProxy));
            continue;
        }
        QNetworkProxy::ProxyType type;
        if (keyword == QLatin1String("PROXY") || keyword == QLatin1String("HTTP"))
            type = QNetworkProxy::HttpProxy;
        else if (keyword == QLatin1String("SOCKS") || keyword == QLatin1String("SOCKS5"))
            type = QNetworkProxy::Socks5Proxy;
        else
            continue; // kinds Qt cannot use (HTTPS, SOCKS4)
        if (words.size() < 2)
            continue;
        // host:port, host, [v6]:port or [v6]
        const QString& address = words.at(1);
        QString host = address;
        quint16 port = 0;
        const int bracket = address.lastIndexOf(QLatin1Char(']'));
        const int colon = address.lastIndexOf(QLatin1Char(':'));
        // For a:3128 the only colon splits host and port. In [::1]:1080 the colon at index 5 lies
        // after the bracket at 4, so it splits too. A bare ::1 has two colons and no bracket and
        // is kept whole, with port 0.
        if (colon > bracket && (bracket >= 0 || address.count(QLatin1Char(':')) == 1)) {
            host = address.left(colon);
            port = address.mid(colon + 1).toUShort();
        }
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        if (!host.isEmpty())
            proxies.append(QNetworkProxy(type, host, port));
    }
    return proxies;
}

PACProxyFactory::PACProxyFactory(PacParserInterface* evaluator, const QString& testUrl)
    : m_evaluator(evaluator)
    , m_testUrl(testUrl)
{
}

QList<QNetworkProxy> PACProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    if (!m_evaluator)
        return {};
    const QUrl url = withTestUrl(query, m_testUrl).url();
    const char* answer = m_evaluator->findProxy(url.url().toStdString(), url.host(QUrl::FullyDecoded).toStdString());
    // No script or a failed one means a direct connection, whereas a missing evaluator above gives
    // an empty list.
    if (!answer)
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return proxiesFromPacAnswer(QString::fromLatin1(answer));
}

SystemProxyFactory::SystemProxyFactory(const QString& testUrl)
    : m_testUrl(testUrl)
{
}

QList<QNetworkProxy> SystemProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    return QNetworkProxyFactory::systemProxyForQuery(withTestUrl(query, m_testUrl));
}

} // namespace qvoxy
