import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The lock page: a PIN chosen through the lock dialog, or no lock.
Column {
    spacing: Utils.scale(2)

    CheckableButton {
        locator: "btnEnableLocking"
        width: parent.width
        text: Strings.securitySettingsEnableLockingLabel
        selected: Receiver.settingsLocker.hasLock
        onClicked: {
            if (!selected)
                settings.showLockSettingsDialog()
        }
    }
    CheckableButton {
        locator: "btnDisableLocking"
        width: parent.width
        text: Strings.securitySettingsDisableLockingLabel
        selected: !Receiver.settingsLocker.hasLock
        onClicked: Receiver.settingsLocker.removePin()
    }
}
