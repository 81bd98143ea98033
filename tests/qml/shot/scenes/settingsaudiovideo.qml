import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "settings"
import "Probes.js" as Probes

// Audio & Video with VoIP on: speakers, microphone and camera rows.
SettingsScene {
    tab: 3
    prepare: function() {
        Receiver.settings.localmeeting = false
        Receiver.settings.cameraEnable = true
    }
    // The camera row, below speakers and microphone.
    fixedProbes: [[704, 555, Probes.over(Style.settingsSectionBarEnabledBackgroundColor, 1,
                                         Style.settingsContentBackgroundColor), 3]]
}
