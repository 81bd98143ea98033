#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <chrono>
#include <functional>

namespace nuvel {

// Which requests the web view's engine may make: http and https to hosts
// whose every address RemoteTargetPolicy allows, and about:blank. A page that
// an attendee shares must not reach the receiver's own services or its link.
// The engine calls interceptRequest on its I/O thread; host names are resolved
// on a small pool of this guard's own, each for at most kResolveTimeout, and
// answers are kept kAnswerLifetime, so the many requests of one page to one
// host cost one lookup. The engine resolves again to connect: a name that
// changes its address in between is not caught here.
class WebRequestGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using Resolver = std::function<QList<QHostAddress>(const QString& host)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds kResolveTimeout {2000};
    static constexpr std::chrono::seconds kAnswerLifetime {60};
    // Hosts remembered at once; lookups running at once.
    static constexpr int kMaxAnswers = 512;
    static constexpr int kMaxLookups = 4;

    // Without a resolver the system's (QHostInfo) is used, without a clock the steady clock.
    explicit WebRequestGuard(QObject* parent = nullptr, Resolver resolver = {}, Clock clock = {});
    ~WebRequestGuard() override;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // Empty when url may be requested, else why not. Any thread; may wait
    // up to kResolveTimeout for a lookup.
    [[nodiscard]] QString refuse(const QUrl& url);

private:
    QString refuseHost(const QString& host);
    QList<QHostAddress> resolve(const QString& host, bool* answered);

    struct Answer
    {
        QList<QHostAddress> addresses;
        std::chrono::steady_clock::time_point time;
    };

    const Resolver m_resolver;
    const Clock m_clock;
    QThreadPool m_lookups;
    QMutex m_mutex; // guards m_answers and m_boundLogged
    QHash<QString, Answer> m_answers;
    bool m_boundLogged = false;
};

} // namespace nuvel
