#pragma once

#include "meeting/kinds/castingsession.h"

#include <QPointer>

namespace googlecast {
class GoogleCast;
}

namespace nuvel {

// A Google Cast sender. Its uid is the facade's client id for it.
class GoogleCastSession : public CastingSession
{
    Q_OBJECT
public:
    // Without a facade the session stays idle and connects nothing.
    GoogleCastSession(const QJsonObject& node, googlecast::GoogleCast* service);
    ~GoogleCastSession() override;

protected:
    bool hasService() const override;
    void serviceMute(bool mute) override;
    void serviceDropClient() override;
    void serviceSetSurfaceItem(QObject* item) override;
    void setSourceCapturer(mediaflux::FrameCapturer* capturer) override;

private:
    // Owned by the meeting, which may go first at exit.
    QPointer<googlecast::GoogleCast> m_service;
};

} // namespace nuvel
