import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import ".."
import "Probes.js" as Probes

// The lock dialog unlocking the settings.
SettingsShot {
    page: "general"
    secondary: "none"
    locked: true
    lockStep: 3
    // The lock dialog's primary bar along its bottom.
    property var probes: [[960, 896, Probes.opaque(Style.primary), 3]]
}
