import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "."
import "../scenes/Probes.js" as Probes

// A presenter whose screen is off: the waiting notice on the panel's colour.
PresenterScene {
    presenterType: Session.SessionTypeWebApp
    screenEnabled: false
    fixedProbes: [[300, 900, Probes.opaque(Style.presenterPanelBackgroundColor), 2]]
}
