import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import ".."
import "Probes.js" as Probes

// The language page with the 29 names.
SettingsShot {
    page: "general"
    secondary: "selectLanguage"
    locked: false
    lockStep: 0
    // The white title bar and the tab column.
    property var probes: [[1300, 170, "#ffffff", 2], [380, 700, Probes.opaque(Style.settingsTabBackgroundColor), 3]]
}
