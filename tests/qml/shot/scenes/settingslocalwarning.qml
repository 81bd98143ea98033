import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "settings"
import "Probes.js" as Probes

// Session Management with local connections only: Unlimited connections
// cannot change and the warning says why.
SettingsScene {
    tab: 1
    prepare: function() {
        Receiver.settings.lobbyMode = false
        Receiver.settings.localmeeting = true
    }
    probeItems: [["cbxModeratorMode", Probes.over(Style.settingsSectionBarEnabledBackgroundColor, 1,
                                                  Style.settingsContentBackgroundColor)]]
}
