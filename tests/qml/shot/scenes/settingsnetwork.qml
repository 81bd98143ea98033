import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "settings"
import "Probes.js" as Probes

// Network & Connections with the AirPlay list open and its explanation beside it.
SettingsScene {
    id: scene
    tab: 4
    prepare: function() {
        Receiver.settings.lobbyMode = false
        Receiver.settings.airplay = true
        Receiver.meeting.googleCastServiceReady = true
    }
    opened: function() { scene.item("cbxAirplay").popup.open() }
    probeItems: [["cbxAirplayItem0", Probes.opaque(Style.settingsComboBoxDefaultBackgroundColor)],
                 ["cbxCloudConnections", Probes.over(Style.settingsSectionBarEnabledBackgroundColor, 1,
                                                      Style.settingsContentBackgroundColor)]]
}
