import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "."
import "../scenes/Probes.js" as Probes

// The whiteboard with the pen's colour popup open beside the left bar.
PresenterScene {
    presenterType: Session.SessionTypeWhiteboard
    penPopup: true
    fixedProbes: [[1000, 600, "#ffffff", 8]]
}
