import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "settings"
import "Probes.js" as Probes

// Session Management with Unlimited connections on and no internet (the rig's
// namespace has none): the warning beside the rows.
SettingsScene {
    tab: 1
    prepare: function() {
        Receiver.settings.localmeeting = false
        Receiver.settings.lobbyMode = true
    }
    probeItems: [["cbxLobby", Probes.over(Style.settingsSectionBarEnabledBackgroundColor, 1,
                                          Style.settingsContentBackgroundColor)]]
}
