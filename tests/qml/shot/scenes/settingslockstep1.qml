import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import ".."
import "Probes.js" as Probes

// The lock dialog choosing a PIN, step one, two digits typed.
SettingsShot {
    page: "security"
    secondary: "lockSettings"
    locked: false
    lockStep: 1
    // The lock dialog's primary bar along its bottom.
    property var probes: [[960, 896, Probes.opaque(Style.primary), 3]]
}
