import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// Asks for a new settings-lock PIN twice, or for the PIN that unlocks the
// settings. The on-screen keyboard stays out of the way meanwhile: the pad is
// the only input.
Popup {
    id: lockDialog

    // Chosen when the dialog opens: unlocking, or choosing a PIN.
    property bool unlocking: false
    // The PIN of step one; empty in step one.
    property string firstStepPin: ""
    readonly property alias pad: pad

    readonly property string titleText: unlocking ? Strings.lockSettingsDialogUnlockTitle
                                                  : firstStepPin === "" ? Strings.lockSettingsDialogStepOneTitle
                                                                        : Strings.lockSettingsDialogStepTwoTitle
    readonly property string subtitleText: unlocking ? "" : firstStepPin === "" ? Strings.lockSettingsDialogStepOne
                                                                                 : Strings.lockSettingsDialogStepTwo
    readonly property string descriptionText: unlocking ? Strings.lockSettingsDialogUnlockDescription
                                                        : firstStepPin === "" ? Strings.lockSettingsDialogStepOneDescription
                                                                              : Strings.lockSettingsDialogStepTwoDescription

    function setKeyboardEnabled(enabled) {
        if (mainWindow.keyboard)
            mainWindow.keyboard.enabled = enabled
    }

    function submit(pin) {
        var locker = Receiver.settingsLocker
        if (unlocking) {
            // A wrong PIN and a check refused during the wait after failures read alike.
            if (locker.checkPin(pin)) {
                locker.locked = false
                close()
            } else {
                toast.show(Strings.pinErrorMessage)
                pad.clear()
            }
            return
        }
        if (firstStepPin === "") {
            firstStepPin = pin
            pad.clear()
            return
        }
        if (pin !== firstStepPin) {
            toast.show(Strings.pinConfirmationErrorMessage)
            pad.clear()
            return
        }
        var stored = locker.setPin(pin, firstStepPin)
        States.settingsSecondaryState = States.settingsSecondaryNone
        if (stored) {
            locker.locked = true
            close()
        } else {
            toast.show(Strings.pinUnknownErrorMessage)
        }
    }

    objectName: "pnlLockSettingsDialog"

    modal: true
    closePolicy: Popup.CloseOnEscape
    width: Utils.scale(Style.lockSettingsDialogWidth)
    height: parent ? parent.height - Utils.scale(50) : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    topPadding: Utils.scale(25)
    leftPadding: Utils.scale(25)
    rightPadding: Utils.scale(25)
    bottomPadding: Utils.scale(Style.lockSettingsDialogBottomPadding)

    onAboutToShow: {
        unlocking = Receiver.settingsLocker.locked
        firstStepPin = ""
        pad.clear()
        setKeyboardEnabled(false)
    }
    onClosed: {
        firstStepPin = ""
        pad.clear()
        setKeyboardEnabled(true)
    }

    background: Rectangle {
        color: Style.lockSettingsBackgroundColor
        Rectangle {
            visible: !Style.kelmBranding
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Utils.scale(6)
            color: Style.primary
        }
        Text {
            objectName: "txtLockSettingsDialogHeader"
            visible: !lockDialog.unlocking
            x: Utils.scale(20)
            y: Utils.scale(15)
            text: Strings.securitySettingsLockSettingsSectionTitle
            color: Style.white
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(16)
        }
        // Kept while unlocking too: without it a person who lacks the PIN had no way out.
        IconButton {
            locator: "btnLockSettingsDialogClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: Utils.scale(15)
            defaultImage: Assets.iconCloseFocus
            onClicked: lockDialog.close()
        }
    }

    contentItem: Item {
        Accessible.role: Locator.role(Accessible.Dialog)
        Accessible.name: Locator.name(lockDialog.objectName)
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 0

            Text {
                objectName: "txtLockSettingsDialogTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: lockDialog.titleText
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(24)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Item { width: 1; height: Utils.scale(2) }
            Text {
                objectName: "txtLockSettingsDialogSubtitle"
                width: parent.width
                visible: text !== ""
                horizontalAlignment: Text.AlignHCenter
                text: lockDialog.subtitleText
                color: Style.greyLight1
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(15)
            }
            Item { width: 1; height: Utils.scale(10) }
            Text {
                objectName: "txtLockSettingsDialogDescription"
                width: parent.width
                height: Math.max(implicitHeight, Utils.scale(65))
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: lockDialog.descriptionText
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(16)
            }
            PinPanel {
                id: pad
                anchors.horizontalCenter: parent.horizontalCenter
                onPinSubmitted: lockDialog.submit(pin)
            }
        }
    }
}
