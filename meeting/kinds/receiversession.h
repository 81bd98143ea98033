#pragma once

#include "meeting/kinds/receiverplayer.h"
#include "meeting/session.h"

namespace nuvel {

class LocalAudio;
class LocalCamera;

// The receiver itself as a session of its meeting ("admin-receiver"): its
// camera, its speaker output and volume, and the media player of the video
// panel. Connected from construction; never goes through the call states.
// GUI thread only; owned by the meeting.
class ReceiverSession : public Session
{
    Q_OBJECT
    Q_PROPERTY(nuvel::ReceiverPlayer* player READ player NOTIFY playerChanged)

public:
    explicit ReceiverSession(QObject* parent = nullptr);
    ~ReceiverSession() override;

    ReceiverPlayer* player() { return &m_player; }

    bool outputEnabled() const override;
    void setOutputEnabled(const bool& enabled) override;
    float outputVolume() const override;
    void setOutputVolume(const float& volume) override;
    void setCamEnabled(const bool& enabled) override;
    // The camera's picture, whatever the label.
    Q_INVOKABLE QObject* getSource(const QString& label = QString()) override;
    void removeRenderItems() override;
    QJsonObject jsonNode() const override;

Q_SIGNALS:
    void cameraDeviceChanged();
    void playerChanged();
    void playerStateChanged();

private:
    LocalCamera* m_camera; // the application's singleton
    LocalAudio* m_audio; // the application's singleton
    ReceiverPlayer m_player;
};

} // namespace nuvel
