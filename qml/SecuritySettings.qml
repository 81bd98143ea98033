import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The security page: local-only meetings, the meeting PIN and the way to the lock page.
Column {
    id: security

    spacing: Utils.scale(10)

    ComboMutex {
        id: mutex
        controls: [localRow, pinRow]
    }

    NewMeetingChoiceRow {
        id: localRow
        locator: "cbxLocalConnections"
        width: parent.width
        sectionTitle: Strings.securitySettingsLocalConnectionsSectionTitle
        enabled: !Receiver.settings.lobbyMode
        storedIndex: Receiver.settings.localmeeting ? 1 : 0
        store: function(index) { Receiver.settings.localmeeting = index }
        acceptsChanges: States.state !== States.welcomeState
        Connections {
            target: localRow.popup
            function onOpened() { mutex.open(localRow) }
        }
    }

    // Stored at once: the meeting reads it at every join.
    ComboBoxControl {
        id: pinRow
        locator: "cbxRequirePin"
        width: parent.width
        sectionTitle: Strings.securitySettingsRequirePinConnectSectionTitle
        comboBoxModel: [Strings.offModel, Strings.onModel]
        currentIndex: Receiver.settings.pin ? 1 : 0
        onActivated: {
            Receiver.settings.pin = index
            currentIndex = Qt.binding(function() { return Receiver.settings.pin ? 1 : 0 })
        }
        Connections {
            target: pinRow.popup
            function onOpened() { mutex.open(pinRow) }
        }
    }

    SectionBar {
        locator: "sbrLockSettings"
        width: parent.width
        textTitle: Strings.securitySettingsLockSettingsSectionTitle
        textDetail: Receiver.settingsLocker.hasLock ? Strings.settingsEnabledLabel : Strings.settingsDisabledLabel
        onClicked: {
            mutex.open(null)
            States.settingsSecondaryState = States.settingsSecondaryLockSettings
        }
    }
}
