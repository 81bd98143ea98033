#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace qvrtc {
class VideoSource;
}

namespace nuvel {

// The application's handle on the receiver's own camera: device names for
// the interface, switching the current camera by name, and the local picture
// (its video source) on and off. The engine's facade and camera manager do
// the work. GUI thread only.
class LocalCamera : public QObject
{
    Q_OBJECT

public:
    static LocalCamera* instance();
    // Stops the camera and takes the picture off it.
    ~LocalCamera() override;

    QString cameraDevice() const;
    QStringList cameraDevices() const;
    // The first device of that name becomes current; cameraDeviceChanged once the engine took it.
    void setCameraDevice(const QString& name);
    void setCameraEnabled(bool enabled);
    // Selects the camera and shows its picture.
    void changeCameraDevice(const QString& name);
    void stopCamera();
    // Takes the picture off the camera, which keeps running.
    void removeSink();
    // What the interface renders the camera picture from.
    qvrtc::VideoSource* videoSource() const { return m_videoSource; }

Q_SIGNALS:
    void cameraDeviceChanged();

private:
    LocalCamera();

    qvrtc::VideoSource* m_videoSource; // child
};

} // namespace nuvel
