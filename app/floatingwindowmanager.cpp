/*
 * Decides whether the main window or the floating window is shown, following the meeting status,
 * the online state and the settings. Changes there lead to updateActivated, which works out
 * whether the feature may be used, and to moveToFront or moveToBack, which swap the two windows.
 * m_activated gates both moves, and m_autoMinimize remembers that the main window should give way
 * again once the meeting is idle. When isKelm is true, the constructor connects only the screen
 * geometry signal and the setters hold both flags at false.
 */
#include "app/floatingwindowmanager.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/argumentmanager.h"
#include "app/core/settingsmanager.h"
#include "app/system/systemmanager.h"
#include "meeting/lifecycle/meeting.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QScreen>

namespace nuvel {

FloatingWindowManager::FloatingWindowManager(QObject* parent)
    : QObject(parent)
    , m_settings(SettingsManager::instance())
    , m_meeting(nullptr)
    , m_system(nullptr)
    , m_application(qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
{
    const bool kelm = isKelm();
    if (!kelm) {
        connect(m_settings, &SettingsManager::floatingIDChanged, this,
                &FloatingWindowManager::onSettingsFloatingIDChanged);
        connect(m_settings, &SettingsManager::moderatorModeChanged, this,
                &FloatingWindowManager::onSettingsModeratorModeChanged);
        connect(m_settings, &SettingsManager::pinChanged, this, &FloatingWindowManager::onSettingsPinChanged);
        connect(m_settings, &SettingsManager::fullScreenChanged, this,
                &FloatingWindowManager::onSettingsFullScreenChanged);
    }
    if (m_application && !kelm) {
        connect(m_application, &QGuiApplication::applicationStateChanged, this,
                &FloatingWindowManager::onApplicationStateChanged);
    }
    // Without a QGuiApplication the cast above gave null, and no screen is looked up.
    m_screen = m_application ? QGuiApplication::primaryScreen() : nullptr;
    // Connected whatever isKelm says, so the main window's mode is applied again after a change of
    // screen geometry in either case.
    if (m_screen)
        connect(m_screen, &QScreen::geometryChanged, this, &FloatingWindowManager::onGeometryChanged);

    m_meeting = Meeting::instance();
    if (!kelm) {
        connect(m_meeting, &Meeting::statusChanged, this, &FloatingWindowManager::onMeetingStatusChanged);
        connect(m_meeting, &Meeting::presenterChanged, this, &FloatingWindowManager::onMeetingPresenterChanged);
        connect(m_meeting, &Meeting::idChanged, this, &FloatingWindowManager::onMeetingIdChanged);
        connect(m_meeting, &Meeting::pinChanged, this, &FloatingWindowManager::onMeetingPinChanged);
    }
    m_system = SystemManager::instance();
    if (!kelm)
        connect(m_system, &SystemManager::onlineChanged, this, &FloatingWindowManager::onSystemOnlineChanged);

    qDebug().noquote() << Q_FUNC_INFO << "Floating Window feature disabled:" << kelm;
}

FloatingWindowManager::~FloatingWindowManager()
{
    // A window may never have been set, and the application or screen may be missing, so each
    // pointer is tested before its signals are cut.
    for (QObject* source : {static_cast<QObject*>(m_application), static_cast<QObject*>(m_system),
                            static_cast<QObject*>(m_mainWindow.data()), static_cast<QObject*>(m_floatingWindow.data()),
                            static_cast<QObject*>(m_screen.data()), static_cast<QObject*>(m_settings),
                            static_cast<QObject*>(m_meeting)}) {
        if (source)
            source->disconnect(this);
    }
}

bool FloatingWindowManager::isKelm() const
{
    return AppConfigurationManager::instance()->isKELM();
}

bool FloatingWindowManager::meetingFailed() const
{
    return m_meeting->status() == Meeting::MeetingFailed;
}

QWindow::Visibility FloatingWindowManager::mainWindowMode() const
{
    // Full screen needs all three conditions: isTARVO false, the setting on and windowed false.
    // Otherwise the window is maximized.
    const bool fullScreen = !AppConfigurationManager::instance()->isTARVO() && m_settings->fullScreen()
        && !ArgumentManager::instance()->windowed();
    return fullScreen ? QWindow::FullScreen : QWindow::Maximized;
}

void FloatingWindowManager::applyMainWindowMode()
{
    if (m_mainWindow)
        m_mainWindow->setVisibility(mainWindowMode());
}

// ---- properties ----

void FloatingWindowManager::setActivated(bool value)
{
    // Forced before the comparison, so that under isKelm a request to switch on ends as no change
    // and emits nothing.
    if (isKelm())
        value = false;
    if (value == m_activated)
        return;
    // Must be set before the next call, because setAutoMinimize reads it. Switching off thereby
    // clears m_autoMinimize as well; switching on passes the flag's present value along.
    m_activated = value;
    setAutoMinimize(m_autoMinimize && value);
    qDebug().noquote() << Q_FUNC_INFO << "Value changed to:" << value;
    Q_EMIT activatedChanged();
}

void FloatingWindowManager::setAutoMinimize(bool value)
{
    if (!(m_activated && m_system->online() && !meetingFailed()))
        m_autoMinimize = false;
    if (isKelm())
        value = false;
    if (value == m_autoMinimize)
        return;
    m_autoMinimize = value;
    qDebug().noquote() << Q_FUNC_INFO << "Value changed to:" << value;
    Q_EMIT autoMinimizeChanged();
}

void FloatingWindowManager::setMainWindow(QWindow* mainWindow)
{
    if (mainWindow == m_mainWindow)
        return;
    // Cuts the old window's signals first. Otherwise hiding that window would still run the
    // visibility handler, which would then act on the new one.
    if (m_mainWindow)
        m_mainWindow->disconnect(this);
    m_mainWindow = mainWindow;
    if (mainWindow && !isKelm()) {
        connect(mainWindow, &QWindow::visibilityChanged, this, &FloatingWindowManager::onMainWindowVisibilityChanged);
    }
    qDebug().noquote() << Q_FUNC_INFO << "Value changed to:" << mainWindow;
    Q_EMIT mainWindowChanged();
}

void FloatingWindowManager::setFloatingWindow(QWindow* floatingWindow)
{
    if (floatingWindow == m_floatingWindow)
        return;
    if (m_floatingWindow)
        m_floatingWindow->disconnect(this);
    m_floatingWindow = floatingWindow;
    if (floatingWindow) {
        // The title is fixed here, also under isKelm; setFloatingWindowTitle ignores its argument.
        floatingWindow->setTitle(QGuiApplication::applicationDisplayName());
        if (!isKelm()) {
            connect(floatingWindow, &QWindow::visibilityChanged, this,
                    &FloatingWindowManager::onFloatingWindowVisibilityChanged);
        }
    }
    qDebug().noquote() << Q_FUNC_INFO << "Value changed to:" << floatingWindow;
    Q_EMIT floatingWindowChanged();
}

void FloatingWindowManager::setFloatingWindowTitle(const QString& title)
{
    Q_UNUSED(title)
}

// ---- switching ----

void FloatingWindowManager::updateActivated()
{
    const Meeting::MeetingStatus status = m_meeting->status();
    // In other statuses the feature goes off, and m_autoMinimize is dropped with it through
    // setActivated.
    const bool showable = status == Meeting::MeetingIdle || status == Meeting::MeetingPresenting
        || status == Meeting::MeetingVideoPlaying || status == Meeting::MeetingWebBrowsing;
    setActivated(m_settings->floatingID() && m_system->online() && showable);
}

void FloatingWindowManager::switchToFloatingWindow()
{
    if (!m_mainWindow)
        return;
    // Acts only when the main window is already out of sight. The visibility handler calls this on
    // each change, so without the test, showing the main window would send it straight back.
    const QWindow::Visibility visibility = m_mainWindow->visibility();
    if (visibility != QWindow::Hidden && visibility != QWindow::Minimized)
        return;
    // Remembers that the main window was put away, so that the next idle status after a
    // presentation returns to the floating window.
    setAutoMinimize(true);
    moveToBack();
}

void FloatingWindowManager::moveToBack()
{
    if (!m_activated || !m_mainWindow || !m_floatingWindow)
        return;
    // A minimized window still counts as visible and is hidden here. Hiding emits
    // visibilityChanged, which can lead back into this method; the two isVisible tests keep either
    // pass from repeating what the other has done.
    if (m_mainWindow->isVisible())
        m_mainWindow->hide();
    if (!m_floatingWindow->isVisible())
        m_floatingWindow->show();
}

void FloatingWindowManager::moveToFront()
{
    if (!m_activated || !m_mainWindow || !m_floatingWindow)
        return;
    if (!m_mainWindow->isVisible()) {
        const QWindow::Visibility mode = mainWindowMode();
        if (mode == QWindow::FullScreen)
            m_mainWindow->showFullScreen();
        else
            m_mainWindow->showMaximized();
        m_mainWindow->raise();
        m_mainWindow->requestActivate();
        // Set and cleared at once: this lifts the window above other programs' windows.
        m_mainWindow->setFlag(Qt::WindowStaysOnTopHint, true);
        m_mainWindow->setFlag(Qt::WindowStaysOnTopHint, false);
        // Applied once more after the flag changes, so that the window ends in the mode chosen
        // above.
        m_mainWindow->setVisibility(mode);
    }
    // Hidden last, once the main window has been shown, so that the program is not without a
    // visible window in between.
    if (m_floatingWindow->isVisible())
        m_floatingWindow->hide();
}

// ---- slots ----

void FloatingWindowManager::onApplicationStateChanged() {}

void FloatingWindowManager::onMeetingIdChanged() {}

void FloatingWindowManager::onMeetingPinChanged() {}

void FloatingWindowManager::onMainWindowVisibilityChanged()
{
    // Runs on each visibility change; switchToFloatingWindow picks out the hidden and minimized
    // cases.
    if (m_activated && m_mainWindow && m_floatingWindow && m_system->online() && !meetingFailed())
        switchToFloatingWindow();
}

void FloatingWindowManager::onFloatingWindowVisibilityChanged()
{
    if (!m_floatingWindow)
        return;
    qDebug().noquote() << Q_FUNC_INFO
                       << QMetaEnum::fromType<QWindow::Visibility>().valueToKey(m_floatingWindow->visibility());
}

void FloatingWindowManager::onGeometryChanged(QRect geometry)
{
    Q_UNUSED(geometry)
    applyMainWindowMode();
}

void FloatingWindowManager::onSettingsFullScreenChanged()
{
    qDebug().noquote() << Q_FUNC_INFO << m_settings->fullScreen();
    applyMainWindowMode();
}

void FloatingWindowManager::onSettingsFloatingIDChanged()
{
    qDebug().noquote() << Q_FUNC_INFO << m_settings->floatingID();
    updateActivated();
}

void FloatingWindowManager::onSettingsModeratorModeChanged()
{
    qDebug().noquote() << Q_FUNC_INFO << m_settings->moderatorMode();
    // The moderator mode itself does not enter the decision; its change only causes a new
    // evaluation.
    updateActivated();
}

void FloatingWindowManager::onSettingsPinChanged()
{
    qDebug().noquote() << Q_FUNC_INFO << m_settings->pin();
}

void FloatingWindowManager::onMeetingStatusChanged()
{
    const Meeting::MeetingStatus status = m_meeting->status();
    const bool offline = !m_system->online();
    // This block must come before updateActivated. Offline or failed, that call clears
    // m_activated, and moveToFront does nothing without it, so in the other order a hidden main
    // window would stay hidden.
    if (offline || status == Meeting::MeetingFailed || status == Meeting::MeetingPresenting
        || status == Meeting::MeetingWebBrowsing || status == Meeting::MeetingVideoPlaying) {
        moveToFront();
        // Presenting, browsing and video playback keep the flag, so the floating window can return
        // afterwards. Going offline or failing drops it, and the main window stays in front.
        if (offline || status == Meeting::MeetingFailed)
            setAutoMinimize(false);
    }
    // These three statuses do not count as showable, so evaluating them would clear m_activated
    // and m_autoMinimize. Skipping them carries both flags over to the next status.
    if (status != Meeting::MeetingClosing && status != Meeting::MeetingClosed && status != Meeting::MeetingCreating)
        updateActivated();
    if (status == Meeting::MeetingIdle) {
        // With the flag set, the main window gives way even if it is visible. Example: it is
        // minimized while idle, which sets the flag; presenting brings it to the front; the next
        // idle status moves it back. Without the flag, the floating window appears only if the
        // main window is already hidden or minimized.
        if (m_activated && m_autoMinimize)
            moveToBack();
        else
            switchToFloatingWindow();
    }
}

void FloatingWindowManager::onMeetingPresenterChanged()
{
    // Only gaining a presenter brings the main window forward. Losing one changes nothing here;
    // the way back runs through the idle status.
    if (m_meeting->presenter())
        moveToFront();
}

void FloatingWindowManager::onSystemOnlineChanged()
{
    // The status handler reads the online state itself, so it serves both directions: going
    // offline brings the main window to the front, and coming back online evaluates the current
    // status again.
    onMeetingStatusChanged();
}

void FloatingWindowManager::onAppInBackgroundTimeout()
{
    m_meeting->removeNativeCast(false, true);
    m_meeting->setPresenter(static_cast<Session*>(nullptr));
}

} // namespace nuvel
