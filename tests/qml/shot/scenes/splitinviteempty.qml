import QtQuick 2.15
import "qrc:/qml"
import "split"
import "Probes.js" as Probes

// The invite page with nobody connected: the page is transparent over the window.
SplitScene {
    probeItems: [["ExitSplitViewButton", Probes.opaque(Style.tertiaryButtonDefaultColor)],
                 ["pnlSplitViewInvite", Probes.opaque(Style.dark)]]
}
