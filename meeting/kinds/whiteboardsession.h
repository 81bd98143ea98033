#pragma once

#include "meeting/session.h"

namespace nuvel {

// The receiver's whiteboard as a session of its own, so that it can be made
// presenter and be listed like a participant. No client, no media; connected
// from construction until the meeting removes it. GUI thread only.
class WhiteboardSession : public Session
{
    Q_OBJECT
public:
    explicit WhiteboardSession(QObject* parent = nullptr);

    void makingPresenter() override;
    QJsonObject jsonNode() const override;
};

} // namespace nuvel
