#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWindow>

class QGuiApplication;
class QScreen;

namespace nuvel {

class Meeting;
class SettingsManager;
class SystemManager;

// Switches between the full-screen main window and the small always-on-top
// floating window: a main window minimised or hidden while the feature is
// active gives way to the floating window, activity in the meeting brings the
// main window back. The windows belong to QML, which hands them over after
// loading and takes them back (null) when the main window closes. Disabled in
// the Kelm edition. GUI thread only.
class FloatingWindowManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QWindow* mainWindow READ mainWindow WRITE setMainWindow NOTIFY mainWindowChanged)
    Q_PROPERTY(QWindow* floatingWindow READ floatingWindow WRITE setFloatingWindow NOTIFY floatingWindowChanged)
    Q_PROPERTY(bool activated READ activated WRITE setActivated NOTIFY activatedChanged)
    Q_PROPERTY(bool autoMinimize READ autoMinimize WRITE setAutoMinimize NOTIFY autoMinimizeChanged)

public:
    explicit FloatingWindowManager(QObject* parent = nullptr);
    ~FloatingWindowManager() override;

    QWindow* mainWindow() const { return m_mainWindow; }
    QWindow* floatingWindow() const { return m_floatingWindow; }
    bool activated() const { return m_activated; }
    void setActivated(bool value);
    bool autoMinimize() const { return m_autoMinimize; }
    void setAutoMinimize(bool value);

    Q_INVOKABLE void moveToBack();
    Q_INVOKABLE void moveToFront();
    Q_INVOKABLE void setFloatingWindowTitle(const QString& title);
    Q_INVOKABLE void setMainWindow(QWindow* mainWindow);
    Q_INVOKABLE void setFloatingWindow(QWindow* floatingWindow);

Q_SIGNALS:
    void mainWindowChanged();
    void floatingWindowChanged();
    void activatedChanged();
    void autoMinimizeChanged();
    void settingsChanged();
    void meetingChanged();

public Q_SLOTS:
    void onApplicationStateChanged();
    void onMeetingIdChanged();
    void onMeetingPinChanged();
    void onMainWindowVisibilityChanged();
    void onFloatingWindowVisibilityChanged();
    void onGeometryChanged(QRect geometry);
    void onSettingsFullScreenChanged();
    void onSettingsFloatingIDChanged();
    void onSettingsModeratorModeChanged();
    void onSettingsPinChanged();
    void onMeetingStatusChanged();
    void onMeetingPresenterChanged();
    void onSystemOnlineChanged();
    void onAppInBackgroundTimeout();

private:
    bool isKelm() const;
    bool meetingFailed() const;
    // Full screen unless the edition is Tarvo, the setting is off or the program runs windowed.
    QWindow::Visibility mainWindowMode() const;
    void applyMainWindowMode();
    void updateActivated();
    void switchToFloatingWindow();

    SettingsManager* m_settings;
    Meeting* m_meeting;
    SystemManager* m_system;
    QGuiApplication* m_application;
    // Both windows belong to the QML engine; a window it deletes reads as null.
    QPointer<QWindow> m_mainWindow;
    QPointer<QWindow> m_floatingWindow;
    QPointer<QScreen> m_screen;
    bool m_activated = false;
    bool m_autoMinimize = false;
};

} // namespace nuvel
