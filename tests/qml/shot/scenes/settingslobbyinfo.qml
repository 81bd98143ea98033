import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "settings"
import "Probes.js" as Probes

// Session Management with the Unlimited connections list open and what it means.
SettingsScene {
    id: scene
    tab: 1
    prepare: function() {
        Receiver.settings.localmeeting = false
        Receiver.settings.lobbyMode = false
        Receiver.meeting.googleCastServiceReady = true
    }
    opened: function() { scene.item("cbxLobby").popup.open() }
    probeItems: [["cbxLobbyItem1", Probes.opaque(Style.settingsComboBoxDefaultBackgroundColor)]]
}
