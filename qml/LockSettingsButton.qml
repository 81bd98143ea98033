import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The foot of the tab column while a lock exists: unlocks through the lock
// dialog, or locks again at once.
AbstractButton {
    id: button

    readonly property bool locked: Receiver.settingsLocker.locked

    signal lockDialogRequested()

    objectName: "btnLockSettings"
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(objectName)

    width: Utils.scale(296)
    height: Utils.scale(64)
    visible: Receiver.settingsLocker.hasLock
    hoverEnabled: !Utils.touchScreen()
    padding: 0

    background: Rectangle {
        color: button.down ? Style.lockButtonPressedColor
                           : button.hovered ? Style.lockButtonHoverColor : Style.lockButtonDefaultColor
    }

    contentItem: Row {
        spacing: Utils.scale(15)
        Image {
            width: Utils.scale(Style.settingsLockWidth)
            height: Utils.scale(Style.settingsLockHeight)
            sourceSize.width: width
            source: button.locked ? (button.down ? Assets.iconLockedPressed : Assets.iconLockedDefault)
                                  : (button.down ? Assets.iconUnlockedPressed : Assets.iconUnlockedDefault)
        }
        Text {
            objectName: "txtLockSettings"
            anchors.verticalCenter: parent.verticalCenter
            width: button.width - Utils.scale(Style.settingsLockWidth) - parent.spacing - Utils.scale(15)
            text: button.locked ? Strings.unlockSettingsButtonLabel : Strings.lockSettingsButtonLabel
            wrapMode: Text.WordWrap
            color: button.down || button.hovered ? Style.white : Style.greyLight1
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(15)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
    }

    onClicked: {
        if (locked)
            lockDialogRequested()
        else
            Receiver.settingsLocker.locked = true
    }
}
