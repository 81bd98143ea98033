#pragma once

#include "meeting/kinds/webrtcsession.h"

namespace nuvel {

// The session of an attendee who joined through the lobby. It is connected
// without a call; a call is accepted only while the attendee presents or is
// in split view, and is hung up as soon as the attendee loses that role. Call
// states never become the session's status. GUI thread only.
class LobbySession : public WebRTCSession
{
    Q_OBJECT
public:
    LobbySession(const QJsonObject& node, QObject* parent = nullptr);
    ~LobbySession() override;

    void init() override;
    void close() override;
    void setSplitView(const bool& splitView) override;
    void makingPresenter() override;
    void stopPresenter() override;

public Q_SLOTS:
    void notifyShapeAdded(const ShapeModel* shape, double scaleX, double scaleY) override;
    void onCallStateChanged() override;
    void onCallUpReceived(QUuid callId) override;

private:
    void closeCall();
};

} // namespace nuvel
