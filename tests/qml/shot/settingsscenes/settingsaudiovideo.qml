import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "settings"
import "../scenes/Probes.js" as Probes

// Audio & Video with VoIP on: speakers, microphone and camera rows.
SettingsScene {
    tab: 3
    prepare: function() {
        Receiver.settings.localmeeting = false
        Receiver.settings.cameraEnable = true
    }
    probeItems: [["cbxCamera", Probes.over(Style.settingsSectionBarEnabledBackgroundColor, 1,
                                           Style.settingsContentBackgroundColor)]]
}
