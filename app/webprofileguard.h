#pragma once

#include "app/webproxy.h"
#include "app/webrequestguard.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QQuickWebEngineProfile;

namespace nuvel {

class Meeting;
class Receiver;

// The web view's profile, set up before the first page: off the record, every
// request through a WebRequestGuard and the engine's connections through a
// WebProxy, downloads cancelled. Each time the
// meeting leaves web browsing its cookies, HTTP cache and visited links are
// cleared, so a page left behind keeps nothing for the next attendee. Web
// storage is the one thing the engine cannot clear; it lasts for the run.
// GUI thread.
class WebProfileGuard : public QObject
{
    Q_OBJECT
public:
    // profile must not have been used yet.
    explicit WebProfileGuard(QQuickWebEngineProfile* profile, QObject* parent = nullptr);
    ~WebProfileGuard() override;

    // Follows the meeting of receiver, also a new one.
    void follow(Receiver* receiver);
    void clearBrowsingData();

    WebRequestGuard* requestGuard() { return &m_requests; }
    const WebProxy& proxy() const { return m_proxy; }

private Q_SLOTS:
    void onDownloadRequested(QObject* download);

private:
    void onMeetingChanged();
    void onStatusChanged();

    // Made and destroyed by the engine; it may go first at exit.
    const QPointer<QQuickWebEngineProfile> m_profile;
    WebRequestGuard m_requests;
    WebProxy m_proxy;
    QPointer<Receiver> m_receiver;
    QPointer<Meeting> m_meeting;
    QMetaObject::Connection m_statusConnection;
    bool m_browsing = false;
};

} // namespace nuvel
