#pragma once

#include <QObject>

class QWindow;
class WhiteboardCanvas;

namespace nuvel {

// Reports device changes and pen input that Qt does not report in the form the
// program needs. The system manager installs one on the application.
class NativeEventFilter : public QObject
{
    Q_OBJECT
public:
    // A new filter of this platform with no parent; the caller owns it.
    static NativeEventFilter* create();

    ~NativeEventFilter() override = default;

    // Starts device notifications for the window's session. Nothing for null.
    Q_INVOKABLE virtual void registerEvent(QWindow* window) = 0;
    // Relays pen input to the canvas's signals of the same names, and no
    // longer to the canvas set before; null detaches.
    virtual void setWhiteboardCanvas(WhiteboardCanvas* canvas) = 0;

Q_SIGNALS:
    void devNodeChanged();
    void cameraAdded();
    void cameraRemoved();
    void recordingDeviceChanged();
    void playoutDeviceChanged();

protected:
    explicit NativeEventFilter(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace nuvel
