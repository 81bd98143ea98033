#pragma once

// Signals carry shape pointers, which the meta-object system needs complete.
#include "signaling/signalingvocabulary.h"
#include "whiteboard/shapemodel.h"
#include "whiteboard/whiteboardcanvas.h"
#include "whiteboard/whiteboardmanager.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>

namespace mediaflux {
class QTVideoSource;
}

namespace nuvel {

// One connected source shown by the receiver (a client, a casting sender, the
// whiteboard or the receiver itself). Keeps the client's JSON node current as
// its state changes, so the node can be sent back to clients at any time.
// Subclasses override the virtual operations; the defaults here are mostly
// "nothing". Lives on the GUI thread; owned by the sessions model once added.
class Session : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString uid READ uid NOTIFY uidChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(SessionType type READ type NOTIFY typeChanged)
    Q_PROPERTY(SessionOS os READ os NOTIFY osChanged)
    Q_PROPERTY(SessionStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool localConnection READ localConnection CONSTANT)
    Q_PROPERTY(bool webSocket READ webSocket CONSTANT)
    Q_PROPERTY(QSize size READ size NOTIFY sizeChanged)
    Q_PROPERTY(int rotation READ rotation WRITE setRotation NOTIFY rotationChanged)
    Q_PROPERTY(int surfaceRendering READ surfaceRendering WRITE setSurfaceRendering NOTIFY surfaceRenderingChanged)
    Q_PROPERTY(bool selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(bool splitView READ splitView NOTIFY splitViewChanged)
    Q_PROPERTY(TeacherStatus teacherStatus READ teacherStatus NOTIFY teacherStatusChanged)
    Q_PROPERTY(bool screenEnabled READ screenEnabled WRITE setScreenEnabled NOTIFY screenEnabledChanged)
    Q_PROPERTY(bool outputEnabled READ outputEnabled WRITE setOutputEnabled NOTIFY outputEnabledChanged)
    Q_PROPERTY(float outputVolume READ outputVolume WRITE setOutputVolume NOTIFY outputVolumeChanged)
    Q_PROPERTY(bool inputEnabled READ inputEnabled WRITE setInputEnabled NOTIFY inputEnabledChanged)
    Q_PROPERTY(bool camEnabled READ camEnabled WRITE setCamEnabled NOTIFY camEnabledChanged)
    Q_PROPERTY(bool touchbackControl READ touchbackControl WRITE setTouchbackControl NOTIFY touchbackControlChanged)
    Q_PROPERTY(QString screenStats READ screenStats NOTIFY screenStatsChanged)
    Q_PROPERTY(QString audioloopbackStats READ audioloopbackStats NOTIFY audioloopbackStatsChanged)

public:
    // Fixed underlying types: clients and QML may hand over any integer.
    enum SessionStatus : int {
        SessionIdle = -1,
        SessionDisconnected = 0,
        SessionConnecting = 1,
        SessionConnected = 2,
        SessionDisconnecting = 3,
        SessionInitialized = 4,
        SessionFailed = 5,
        SessionClosed = 6
    };
    Q_ENUM(SessionStatus)

    enum SessionType : int {
        SessionTypeLocal = 0,
        SessionTypeDesktop = 1,
        SessionTypeWebApp = 2,
        SessionTypeAirplay = 3,
        SessionTypeMobile = 4,
        SessionTypeWhiteboard = 5,
        SessionTypeMiracast = 6,
        SessionTypeGoogleCast = 7,
        SessionTypeLobby = 8,
        SessionTypeUnkown = 9
    };
    Q_ENUM(SessionType)

    enum SessionOS : int {
        SessionOSWindows = 0,
        SessionOSosX = 1,
        SessionOSLinux = 2,
        SessionOSAndroid = 3,
        SessionOSiOS = 4,
        SessionOSUnknown = 5
    };
    Q_ENUM(SessionOS)

    enum TeacherStatus : int {
        TeacherStatusNone = 0,
        TeacherStatusWaitingConfirmation = 1,
        TeacherStatusInactive = 2,
        TeacherStatusActive = 3
    };
    Q_ENUM(TeacherStatus)

    // How long a session may stay initialized before it is closed.
    static constexpr int kConnectingTimeoutMs = 30000;

    explicit Session(QObject* parent = nullptr);
    Session(const QJsonObject& node, QObject* parent = nullptr);
    ~Session() override;

    static QString statusText(SessionStatus status);
    static SessionType typeFromNode(const QJsonObject& node);
    static SessionOS osFromNode(const QJsonObject& node);

    bool isScreenCasting() const;
    bool isWebRtcClient() const;

    // Overridable operations; the order is the subclasses' contract.
    virtual void init();
    virtual bool screenEnabled() const;
    virtual void setScreenEnabled(const bool& enabled);
    virtual void setSplitView(const bool& splitView);
    virtual bool outputEnabled() const;
    virtual void setOutputEnabled(const bool& enabled);
    virtual float outputVolume() const;
    virtual void setOutputVolume(const float& volume);
    virtual void setCamEnabled(const bool& enabled);
    virtual bool inputEnabled() const;
    virtual void setInputEnabled(const bool& enabled);
    virtual void makingPresenter();
    virtual void stopPresenter();
    virtual void startPresenter();
    virtual void enableTrack(const QString& label, const bool& enable);
    virtual void enableScreenTrack(const bool& enable);
    virtual void enableCameraTrack(const bool& enable);
    virtual void enableAudioTrack(const bool& enable);
    virtual void wantViewPresenter(const bool& view);
    virtual void mutePlayer(const bool& mute);
    virtual QJsonObject jsonNode() const;
    virtual void close();
    // QML asks the presenter for its "screen" source; no argument means the empty label.
    Q_INVOKABLE virtual QObject* getSource(const QString& label = QString());
    Q_INVOKABLE virtual void setSurfaceItem(QObject* surfaceItem);
    Q_INVOKABLE virtual QObject* getSurfaceItem();
    // Shows this session's board on the canvas; null detaches.
    Q_INVOKABLE void setWhiteboard(WhiteboardCanvas* wb);
    Q_INVOKABLE void removeWhiteboard();
    virtual void removeRenderItems();
    virtual void* currentRenderItem();
    virtual void setCurrentRenderItem(void* renderItem);

    void setStatus(const SessionStatus& status);

    // Setters that keep the node current and signal only on a change.
    void setUid(const QString& uid);
    void setName(const QString& name);
    void setSize(const QSize& size);
    void setRotation(int rotation);
    void setTeacherStatus(int teacherStatus);
    void setTouchbackControl(bool touchbackControl);

    void setSurfaceRendering(bool surfaceRendering);
    void setScreenStats(const QString& stats);
    void setAudioloopbackStats(const QString& stats);
    void setSelected(bool selected);
    void setColor(const QString& color);
    void setMaximized(bool maximized);
    bool isMaximized() const { return m_maximized; }

    void setActiveDisplay(bool activeDisplay);
    bool activeDisplay() const { return m_activeDisplay; }
    void setViewingActiveDisplay(bool viewing);
    void setViewingPresenter(const bool& view);
    // Applies a client's updated node; identity and role keys stay ours.
    void updateFromNode(const QJsonObject& node);

    // The meeting's rule for whether this session's remote input may reach
    // the receiver's desktop; without one it never does.
    using InputGate = std::function<bool(const Session*)>;
    void setInputGate(InputGate gate) { m_inputGate = std::move(gate); }
    bool inputAllowed() const;
    // Whether the session's screen is on the receiver's display now.
    virtual bool screenShown() const;

    // Shortens the connecting time-out (tests).
    void setConnectingTimeout(int milliseconds);

    QString uid() const { return m_uid; }
    QString name() const { return m_name; }
    SessionType type() const { return m_type; }
    SessionOS os() const { return m_os; }
    SessionStatus status() const { return m_status; }
    bool localConnection() const { return m_localConnection; }
    bool webSocket() const { return m_webSocket; }
    QSize size() const { return m_size; }
    int rotation() const { return m_rotation; }
    bool surfaceRendering() const { return m_surfaceRendering; }
    bool selected() const { return m_selected; }
    QString color() const { return m_color; }
    bool splitView() const { return m_splitView; }
    bool camEnabled() const { return !m_camMuted; }
    bool touchbackControl() const { return m_touchbackControl; }
    bool viewingActiveDisplay() const { return m_viewingActiveDisplay; }
    QString screenLabel() const { return m_screenLabel; }
    QString cameraLabel() const { return m_cameraLabel; }
    QString audioLabel() const { return m_audioLabel; }
    TeacherStatus teacherStatus() const { return m_teacherStatus; }
    QString version() const { return m_version; }
    QMap<QString, mediaflux::QTVideoSource*> sources() const { return m_sources; }
    WhiteBoardManager* whiteBoardManager() { return &m_whiteBoardManager; }
    QString screenStats() const { return m_screenStats; }
    QString audioloopbackStats() const { return m_audioloopbackStats; }

Q_SIGNALS:
    void uidChanged();
    void nameChanged();
    void typeChanged();
    void osChanged();
    void statusChanged();
    void sizeChanged();
    void rotationChanged();
    void surfaceRenderingChanged();
    void selectedChanged();
    void whiteboardChanged();
    void splitViewChanged();
    void screenEnabledChanged();
    void outputEnabledChanged();
    void inputEnabledChanged();
    void outputVolumeChanged();
    void screenStatsChanged();
    void audioloopbackStatsChanged();
    void teacherStatusChanged();
    void screenLabelChanged();
    void cameraLabelChanged();
    void audioLabelChanged();
    void camEnabledChanged();
    void shapeReceived(ShapeModel* shape);
    void shapeCreated(const ShapeModel* shape);
    void frameStats(qlonglong fps, qlonglong latency);
    void surfaceItemChanged();
    void touchbackControlChanged();

public Q_SLOTS:
    virtual void notifyShapeAdded(const ShapeModel* shape, double scaleX, double scaleY);
    void whiteboardAddShape(ShapeModel* shape);
    void whiteboardClear();

protected:
    // A subclass's own "connection-status" in the node, kept until the next status change.
    void setNodeConnectionStatus(int value);
    // For a subclass whose screen track has a label of its own.
    void setScreenLabel(const QString& label);

    // Video sources by track label; filled by subclasses, owned by their streams.
    QMap<QString, mediaflux::QTVideoSource*> m_sources;

private Q_SLOTS:
    void onStatusChanged();
    void onConnectingTimeout();

private:
    static bool isAllowedMove(SessionStatus from, SessionStatus to);
    void clearStatistics();
    void updateLabel(const QJsonObject& node, const char* key, QString& label, void (Session::*changed)());

    QString m_uid;
    QString m_name;
    SessionType m_type = SessionTypeLocal;
    SessionOS m_os = SessionOSWindows;
    SessionStatus m_status = SessionIdle;
    bool m_localConnection = false;
    bool m_webSocket = false;
    QSize m_size;
    int m_rotation = 0;
    bool m_surfaceRendering = false;
    bool m_selected = false;
    QString m_color;
    bool m_splitView = false;
    bool m_maximized = false;
    bool m_mutedScreen = true;
    bool m_outputMuted = true;
    float m_outputVolume = 1.0f;
    bool m_camMuted = true;
    bool m_mutedMic = true;
    bool m_touchbackControl = false;
    bool m_activeDisplay = false;
    bool m_viewingActiveDisplay = false;
    QString m_screenLabel = QLatin1String(signaling::Value::ScreenTrack);
    QString m_cameraLabel = QLatin1String(signaling::Value::CameraTrack);
    QString m_audioLabel = QLatin1String(signaling::Value::AudioTrack);
    TeacherStatus m_teacherStatus = TeacherStatusNone;
    QString m_version;
    WhiteBoardManager m_whiteBoardManager;
    QJsonObject m_node;
    InputGate m_inputGate;
    QTimer m_connectingTimer;
    void* m_currentRenderItem = nullptr; // not owned
    QPointer<QObject> m_surfaceItem; // QML's view item; not owned
    QString m_screenStats;
    QString m_audioloopbackStats;
};

} // namespace nuvel
