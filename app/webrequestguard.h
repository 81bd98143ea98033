#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>

namespace nuvel {

// Which requests the web view's engine may make: http and https, and
// about:blank. A page that an attendee shares must not reach the receiver's
// own services or its link. The engine connects to a literal address, a
// "localhost" name and a name without a dot itself, past its proxy, so those
// are checked here; every other name is resolved and checked once, by the
// WebProxy that then connects to exactly that answer.
class WebRequestGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // Every request but about:blank is refused: without its proxy the engine
    // would resolve and connect past the check.
    void refuseAll() { m_refuseAll = true; }

    // Empty when url may be requested, else why not.
    [[nodiscard]] static QString refuse(const QUrl& url);

private:
    // Read on the engine's I/O thread.
    std::atomic<bool> m_refuseAll{false};
};

} // namespace nuvel
