import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "settings"
import "Probes.js" as Probes

// The proxy page with a manual proxy being set up: type, address, port and
// credentials, Save enabled.
SettingsScene {
    id: scene
    tab: 4
    // The tab first, so that opening it keeps the proxy page.
    prepare: function() {
        States.settingsState = States.settingsNetwork
        States.settingsSecondaryState = States.settingsSecondaryProxy
        var proxy = Receiver.system.proxy
        proxy.proxyType = ProxyUtils.HttpProxy
        proxy.proxyIp = "proxy.example.invalid"
        proxy.proxyPort = "3128"
        proxy.proxyUser = "room"
    }
    // The sub-page slides in after the last frame the probes would follow: fixed places.
    fixedProbes: [[704, 844, Probes.opaque(Style.primaryButtonDefaultColor), 3],
                  [704, 587, Probes.over(Style.settingsSectionBarEnabledBackgroundColor, 1,
                                         Style.settingsContentBackgroundColor), 3]]
}
