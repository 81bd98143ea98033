#include "app/webprofileguard.h"

#include "app/receiver.h"
#include "meeting/lifecycle/meeting.h"
#include "services/proxy.h"

#include <QDebug>
#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace nuvel {

WebProfileGuard::WebProfileGuard(QQuickWebEngineProfile* profile, QObject* parent)
    : QObject(parent)
    , m_profile(profile)
{
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    // Without its proxy the engine would resolve names itself, apart from the check.
    if (m_proxy.proxy().type() == QNetworkProxy::NoProxy) {
        qCritical() << "[Web view] No proxy for the web engine: every page is refused";
        m_requests.refuseAll();
    } else {
        qvoxy::setWebEngineProxy(m_proxy.proxy());
    }
    // The I/O-thread form: a lookup waits there, never on the GUI thread.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    m_profile->setRequestInterceptor(&m_requests);
    QT_WARNING_POP
    // The download item's class is not public: its signal reaches a slot taking a QObject.
    const int signal = m_profile->metaObject()->indexOfSignal("downloadRequested(QQuickWebEngineDownloadItem*)");
    const int slot = metaObject()->indexOfSlot("onDownloadRequested(QObject*)");
    if (signal < 0 || slot < 0 || !QMetaObject::connect(m_profile, signal, this, slot))
        qCritical() << "[Web view] Cannot watch the downloads";
}

WebProfileGuard::~WebProfileGuard()
{
    // Both forms set the one interceptor of the engine's profile; only this
    // one takes a null pointer.
    if (m_profile)
        m_profile->setUrlRequestInterceptor(nullptr);
    qvoxy::setWebEngineProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void WebProfileGuard::follow(Receiver* receiver)
{
    if (m_receiver)
        disconnect(m_receiver, nullptr, this, nullptr);
    m_receiver = receiver;
    if (receiver)
        connect(receiver, &Receiver::meetingChanged, this, &WebProfileGuard::onMeetingChanged);
    onMeetingChanged();
}

void WebProfileGuard::clearBrowsingData()
{
    if (!m_profile)
        return;
    qDebug() << "[Web view] Clearing cookies, cache and visited links";
    m_profile->cookieStore()->deleteAllCookies();
    m_profile->clearHttpCache();
    // Both default profiles share one engine profile; only the widgets'
    // interface offers the visited links.
    if (m_profile == QQuickWebEngineProfile::defaultProfile())
        QWebEngineProfile::defaultProfile()->clearAllVisitedLinks();
}

void WebProfileGuard::onDownloadRequested(QObject* download)
{
    qWarning() << "[Web view] Download refused";
    QMetaObject::invokeMethod(download, "cancel");
}

void WebProfileGuard::onMeetingChanged()
{
    disconnect(m_statusConnection);
    Meeting* meeting = m_receiver ? m_receiver->meeting() : nullptr;
    m_meeting = meeting;
    if (meeting)
        m_statusConnection = connect(meeting, &Meeting::statusChanged, this, &WebProfileGuard::onStatusChanged);
    onStatusChanged();
}

void WebProfileGuard::onStatusChanged()
{
    const bool browsing = m_meeting && m_meeting->status() == Meeting::MeetingWebBrowsing;
    if (m_browsing && !browsing)
        clearBrowsingData();
    m_browsing = browsing;
}

} // namespace nuvel
