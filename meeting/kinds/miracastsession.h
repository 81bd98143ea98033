#pragma once

#include "meeting/kinds/castingsession.h"

#include <QPoint>
#include <QPointer>

namespace miracast {
class MiraCast;
}

namespace nuvel {

// A Miracast source. Its uid is the facade's client id for it. It reports
// touch-back control, so QML offers it the input methods; with no input back
// channel to the source they send nothing.
class MiracastSession : public CastingSession
{
    Q_OBJECT
public:
    // Without a facade the session stays idle and connects nothing.
    MiracastSession(const QJsonObject& node, miracast::MiraCast* service);
    ~MiracastSession() override;

    Q_INVOKABLE void sendMouseEvent(bool accepted, int button, int buttons, int modifiers, bool wasHeld, int x, int y);
    Q_INVOKABLE void sendWheelEvent(bool accepted, QPoint angleDelta, int buttons, int modifiers, QPoint pixelDelta,
                                    int x, int y);
    Q_INVOKABLE void _sendKeyboardEvent(int eventType, int key, int modifiers);
    Q_INVOKABLE void sendKeyboardPressEvent(QString key, uint modifiers, bool isUnicode);
    Q_INVOKABLE void sendKeyboardReleaseEvent(QString key, uint modifiers, bool isUnicode);
    Q_INVOKABLE void sendKeyboardTextEvent(QString key);
    Q_INVOKABLE void sendQtKeyboardPressEvent(int key, uint modifiers);
    Q_INVOKABLE void sendQtKeyboardReleaseEvent(int key, uint modifiers);

protected:
    bool hasService() const override;
    void serviceMute(bool mute) override;
    void serviceDropClient() override;
    void serviceSetSurfaceItem(QObject* item) override;
    void setSourceCapturer(mediaflux::FrameCapturer* capturer) override;

private:
    // Owned by the meeting, which may go first at exit.
    QPointer<miracast::MiraCast> m_service;
};

} // namespace nuvel
