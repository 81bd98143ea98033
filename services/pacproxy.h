#pragma once

#include <QList>
#include <QNetworkProxyFactory>
#include <QString>

#include <string>

namespace qvoxy {

// Evaluates a PAC script.
class PacParserInterface
{
public:
    virtual ~PacParserInterface() = default;
    virtual bool parseString(const std::string& script) = 0;
    virtual bool parseFile(const std::string& path) = 0;
    // FindProxyForURL(url, host); null when nothing is loaded or the script fails.
    // The text stays valid until the next call.
    virtual const char* findProxy(const std::string& url, const std::string& host) = 0;
};

// Over pacparser, which keeps one script per process: every instance sees the
// script evaluated last, and all calls share one lock.
class PacParser : public PacParserInterface
{
public:
    PacParser() = default;
    ~PacParser() override;
    PacParser(const PacParser&) = delete;
    PacParser& operator=(const PacParser&) = delete;

    bool parseString(const std::string& script) override;
    bool parseFile(const std::string& path) override;
    const char* findProxy(const std::string& url, const std::string& host) override;

private:
    template <typename Parse>
    bool parse(const std::string& argument, Parse parseWith);

    bool m_loaded = false;
};

// Answers from a PAC script. Queries without URL and socket queries for
// "xmpp" hosts are answered for the test URL.
class PACProxyFactory : public QNetworkProxyFactory
{
public:
    // The evaluator is borrowed and must outlive the factory.
    PACProxyFactory(PacParserInterface* evaluator, const QString& testUrl);
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

private:
    PacParserInterface* m_evaluator;
    QString m_testUrl;
};

// The operating system's proxies (here the *_proxy environment variables),
// with the same test-URL rule as the PAC factory.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    explicit SystemProxyFactory(const QString& testUrl);
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

private:
    QString m_testUrl;
};

// The proxies of a PAC answer such as "PROXY a:3128; SOCKS b:1080; DIRECT".
QList<QNetworkProxy> proxiesFromPacAnswer(const QString& answer);

} // namespace qvoxy
