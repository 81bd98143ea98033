import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The settings window: a modal dialog with a title bar, the tab column and the
// page of the current tab. Opening arms the settings lock again and starts the
// receiver's own camera; closing gives the camera back to the local session.
Popup {
    id: settingsWindow

    readonly property int _GENERAL_SETTINGS: 0
    readonly property int _SESSION_SETTINGS: 1
    readonly property int _DISPLAY_SETTINGS: 2
    readonly property int _AUDIO_SETTINGS: 3
    readonly property int _NETWORK_SETTINGS: 4
    readonly property int _SECURITY_SETTINGS: 5

    readonly property alias tab: tab
    readonly property alias content: content
    readonly property alias lockDialog: lockDialog

    function show(panel) {
        tab.currentIndex = panel
        if (panel >= 0 && panel < tab.model.count)
            States.settingsState = tab.model.get(panel).state
        if (!opened)
            open()
    }

    function showLockSettingsDialog() {
        if (lockDialog.visible) {
            console.log("Lock settings dialog already opened")
            return
        }
        lockDialog.open()
    }

    // The keyboard types into this window's fields while it is open.
    function hostKeyboard(host) {
        if (mainWindow.keyboard)
            mainWindow.keyboard.tempParent = host ? host : mainWindow.keyboard.restParent
    }

    objectName: "pnlSettings"

    parent: Overlay.overlay
    modal: true
    padding: 0
    margins: 0
    closePolicy: Popup.CloseOnEscape
    width: Utils.scale(Style.settingsPageWidth)
    height: Utils.scale(Style.settingsPageHeigth)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    onAboutToShow: {
        if (States.settingsState === States.settingsNone)
            States.settingsState = States.settingsGeneral
        Receiver.system.enableCamera(true)
        Receiver.settingsLocker.locked = Receiver.settingsLocker.hasLock
        hostKeyboard(body)
    }
    onClosed: {
        lockDialog.close()
        var local = Receiver.meeting.sessions.localSession
        Receiver.system.enableCamera(local ? local.camEnabled : false)
        States.settingsState = States.settingsNone
        hostKeyboard(null)
    }

    background: Rectangle {
        color: Style.settingsContentBackgroundColor
    }

    contentItem: Item {
        id: body
        Accessible.role: Locator.role(Accessible.Dialog)
        Accessible.name: Locator.name(settingsWindow.objectName)

        Rectangle {
            id: titleBar
            objectName: "pnlSettingsTitleBar"
            width: parent.width
            height: Utils.scale(60)
            color: Style.settingsHeaderBackgroundColor

            Text {
                objectName: "txtSettingsTitle"
                anchors.left: parent.left
                anchors.leftMargin: Utils.scale(20)
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.settingsTitle
                color: Style.dark
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(28)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            IconButton {
                locator: "btnSettingsClose"
                anchors.right: parent.right
                anchors.rightMargin: Utils.scale(20)
                anchors.verticalCenter: parent.verticalCenter
                defaultImage: Assets.iconCloseInactive
                hoverImage: Assets.iconCloseFocus
                onClicked: settingsWindow.close()
            }
        }

        SettingsTab {
            id: tab
            anchors.top: titleBar.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            onLockDialogRequested: settingsWindow.showLockSettingsDialog()
        }

        SettingsContent {
            id: content
            anchors.top: titleBar.bottom
            anchors.bottom: parent.bottom
            anchors.left: tab.right
            anchors.right: parent.right
        }

        LockSettingsDialog {
            id: lockDialog
            parent: body
        }
    }
}
