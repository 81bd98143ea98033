#pragma once

#include "meeting/kinds/castingsession.h"

#include <QPointer>

namespace airplay {
class Airplay;
}

namespace nuvel {

// An AirPlay sender. Its uid is the facade's client id for it.
class AirplaySession : public CastingSession
{
    Q_OBJECT
public:
    // Without a facade the session stays idle and connects nothing.
    AirplaySession(const QJsonObject& node, airplay::Airplay* service);
    ~AirplaySession() override;

public Q_SLOTS:
    void onConnectionTypeChanged(bool isMirror);
    void onClientMediaProgress(QString clientId, int progress);

protected:
    bool hasService() const override;
    void serviceMute(bool mute) override;
    void serviceDropClient() override;
    void serviceSetSurfaceItem(QObject* item) override;
    void setSourceCapturer(mediaflux::FrameCapturer* capturer) override;

private:
    // Owned by the meeting, which may go first at exit.
    QPointer<airplay::Airplay> m_service;
};

} // namespace nuvel
