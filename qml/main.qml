import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The receiver's one application window: the left bar and the main panel,
// the objects every view reaches by id, start-up, closing and network resets.
Window {
    id: mainWindow
    visible: true
    color: Style.dark
    title: Strings.title

    readonly property bool fullScreenMode: Receiver.settings.fullScreen && !Receiver.arguments.windowed

    // Accessibility locators are left out of released builds.
    readonly property bool qaLocatorsDisabled: Receiver.config.releaseChannel() === "released"
    readonly property string qaToken: "|"
    readonly property int qaAccessibleNoRole: 0
    readonly property string qaAccessibleNoName: ""

    property bool closingReceiver: false

    // The on-screen keyboard, on touch screens only.
    readonly property Item keyboard: keyboardLoader.item

    visibility: fullScreenMode ? Window.FullScreen : Window.Maximized
    minimumWidth: Utils.availableWidth()
    minimumHeight: Utils.availableHeight()

    function manageLink(link) {
        console.log("link: " + link)
        if (link === Strings.sessionSettingsLink) {
            settings.show(settings._SESSION_SETTINGS)
            States.settingsState = States.settingsSessionManagement
            States.settingsSecondaryState = States.settingsSecondaryNone
        } else if (/^https?:\/\//i.test(link))
            Qt.openUrlExternally(link)
        else
            console.log("[manageLink] Can't handle link " + link)
    }

    // The floating window is forgotten only once closing goes ahead.
    function closeReceiver() {
        if (closingReceiver)
            return
        closingReceiver = true
        Receiver.floatingWindow.setMainWindow(null)
        Receiver.floatingWindow.setFloatingWindow(null)
        Receiver.close()
    }

    // A reset asked for while a meeting is being made or closed (the internet
    // coming back while the meeting after a link cut is made, say) is kept, the
    // last reason winning, and carried out once the view is home.
    property string pendingResetReason: ""

    function resetMeeting(reason) {
        if (States.state === States.welcomeState || States.state === States.loadingState
                || States.state === States.closingState) {
            console.log("Cannot reset meeting in current State:", States.state)
            if (States.state !== States.welcomeState) {
                pendingResetReason = reason
                console.log("Reset kept until home:", reason)
            }
            return
        }
        console.log("Resetting the meeting:", reason)
        // This question must not be lost behind another one.
        if (Receiver.meeting.sessions.count !== 0) {
            dialog.close()
            dialog.show(Strings.newMeetingTitle, Strings.willEndMeeting, Strings.newMeeting, Dialog.Yes,
                        function() { Receiver.resetMeeting() })
        } else {
            Receiver.resetMeeting()
        }
    }

    function toggleStats(gesture) {
        States.stats = !States.stats
        console.log(gesture + ": stats activated: " + States.stats)
    }

    onClosing: function(close) {
        close.accepted = false
        if (Receiver.meeting.sessions.count !== 0)
            dialog.show(Strings.exitTitle, Strings.willEndMeeting, Strings.exit, Dialog.No | Dialog.Cancel,
                        mainWindow.closeReceiver)
        else
            mainWindow.closeReceiver()
    }

    Component.onCompleted: {
        console.log("------- QML main ENTER onCompleted: ---------")
        console.log("------- Branding: " + Receiver.config.branding())
        console.log("------- Release Flavour: " + Receiver.config.releaseFlavour())
        TranslatorManager.loadLanguages()
        Receiver.floatingWindow.setMainWindow(mainWindow)
        Receiver.floatingWindow.setFloatingWindow(floatingWindow)
        Receiver.open()
    }

    Connections {
        target: Receiver
        function onClosed() {
            console.log("Closing Application due to close signal.")
            Qt.quit()
        }
        function onBriscaAddDeviceRequest(code, timeout) {
            pinDialog.show(code, timeout)
        }
        function onBriscaAddDeviceConfirmation() {
            pinDialog.closeDialog()
            successPopup.show(Strings.briscaRegistrationSuccessTitle, "")
        }
    }

    Connections {
        target: Receiver.system
        function onOnlineChanged() {
            var online = Receiver.system.online
            var reset = (States.state === States.updateState && !online) || (online && !Receiver.system.internet)
            console.log("Online status changed, need to reset:", reset)
            if (reset)
                mainWindow.resetMeeting("onlineChanged")
        }
        function onInternetChanged() {
            var local = Receiver.meeting.isLocalMeeting
            var forcedLocal = Receiver.meeting.isForcedLocalMeeting
            var clients = Receiver.meeting.sessions.count
            var internet = Receiver.system.internet
            var reset = internet && clients === 0 && (forcedLocal || !local)
            console.log("isLocalMeeting:", local)
            console.log("isForcedLocalMeeting:", forcedLocal)
            console.log("clientsConnected:", clients)
            console.log("Internet status changed, connected:", internet)
            console.log("ResetCondition:", reset)
            console.log("Internet status changed, State:", States.state)
            if (reset)
                mainWindow.resetMeeting("internetChanged")
        }
    }

    Connections {
        target: States
        function onStateChanged() {
            if (States.state !== States.homeState || pendingResetReason === "")
                return
            var reason = pendingResetReason
            pendingResetReason = ""
            mainWindow.resetMeeting(reason)
        }
    }

    // Leaving a settings sub-page drops unsaved proxy edits.
    Connections {
        target: States
        function onSettingsSecondaryStateChanged() {
            Receiver.system.proxy.restoreProxySettings()
        }
    }

    BackgroundImage {}

    ShortCuts {}

    MediaConnections {}

    // Four taps in a row, or a press held for three seconds, anywhere that no
    // control takes the press.
    TapHandler {
        acceptedButtons: Qt.LeftButton
        longPressThreshold: 3
        onTapped: {
            if (tapCount === 4)
                mainWindow.toggleStats("Triple tapped")
        }
        onLongPressed: mainWindow.toggleStats("Long pressed")
    }

    MainLayout {
        id: mainLayout
        anchors.fill: parent
    }

    ModalBriscaPinDialog {
        id: pinDialog
    }

    SessionPanel {
        id: session
    }

    Settings {
        id: settings
    }

    ModalDialog {
        id: dialog
    }

    SuccessPopup {
        id: successPopup
    }

    FileBrowser {
        id: fileDialog
    }

    Toast {
        id: toast
    }

    Loader {
        id: keyboardLoader
        active: Utils.touchScreen() && Qt.platform.os !== "android"
        source: "VirtualKeyboard.qml"
        onLoaded: console.log("Qt VirtualKeyboard Loaded!!")
    }

    // Shown by the floating window manager while the main window is out of the way.
    FloatingWindow {
        id: floatingWindow
    }
}
