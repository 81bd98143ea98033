import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "."
import "../scenes/Probes.js" as Probes

// A web client presenting in a lobby meeting, with the bar, the left bar's
// tools, the statistics box and the frame-rate label: the panel's colour
// below the bar, the statistics box and the frame-rate label.
PresenterScene {
    presenterType: Session.SessionTypeWebApp
    lobby: true
    stats: true
    fps: true
    probeItems: [["pnlStatsLobby", Probes.over(Style.dark_90, 1, Style.dark)],
                 ["pnlFpsIndicator", Probes.over(Style.fpsIndicatorBackgroundColor, 1, Style.dark), 2]]
    fixedProbes: [[1000, 600, Probes.opaque(Style.presenterPanelBackgroundColor), 2]]
}
