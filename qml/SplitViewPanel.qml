import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The grid's views of "SplitViewInvite", "SplitViewForTwo" and "SplitViewForFour".
Rectangle {
    id: panel

    readonly property bool inviteState: States.state === States.splitViewInviteState
    readonly property bool gridState: States.state === States.splitViewForTwoState
                                      || States.state === States.splitViewForFourState
    readonly property alias invitePage: invitePage
    readonly property alias grid: grid
    readonly property alias bottomBar: bottomBar

    objectName: "pnlSplitView"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)
    color: inviteState && !Style.kelmBranding ? Style.transparent : Style.splitViewPanelBackground

    Connections {
        target: Receiver.meeting.splitView
        function onSessionRemovedFromSplitView(session) {
            toast.showNamed(Strings.splitViewToastClientLeftGrid, session ? session.name : "")
        }
    }

    Column {
        anchors.fill: parent

        SplitViewPanelInvite {
            id: invitePage
            width: parent.width
            height: parent.height
            visible: panel.inviteState
        }
        SplitViewPanelForFour {
            id: grid
            width: parent.width
            height: parent.height - bottomBar.height
            visible: panel.gridState
        }
        SplitViewBottomBar {
            id: bottomBar
            width: parent.width
            visible: panel.gridState
        }
    }
}
