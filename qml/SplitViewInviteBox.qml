import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The sessions in the grid and the others, above the bottom bar's Invite
// button (its parent). Its rows open the session panel.
Popup {
    id: box

    readonly property var splitView: Receiver.meeting.splitView
    readonly property int inGrid: splitView.sessionsIn.numItems
    readonly property int outside: splitView.sessionsOut.numItems
    readonly property alias addedList: addedList
    readonly property alias otherList: otherList

    // Sized by its content alone, so placing it changes nothing inside.
    width: Utils.scale(352) + leftPadding + rightPadding
    height: sections.implicitHeight + topPadding + bottomPadding
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: -height - Utils.scale(8)
    padding: Utils.scale(12)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    focus: false

    background: Rectangle {
        objectName: "pnlSplitViewInviteBox"
        Accessible.role: Locator.role(Accessible.Pane)
        Accessible.name: Locator.name(objectName)
        color: Style.splitViewInviteBoxBackground

        Image {
            anchors.top: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: Utils.scale(16)
            height: Utils.scale(8)
            source: Assets.inviteBoxMarker
            sourceSize.width: width
        }
    }

    contentItem: Column {
        id: sections
        spacing: Utils.scale(16)

        Column {
            visible: box.inGrid > 0
            spacing: Utils.scale(16)
            Row {
                spacing: Utils.scale(4)
                Text {
                    objectName: "txtSplitViewAddedToGrid"
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                    text: Strings.splitViewBoxAddedToGrid
                    color: Style.white
                    font.family: Style.fontExtraBold.name
                    font.pixelSize: Utils.scaleFont(16)
                }
                Text {
                    objectName: "txtSplitViewAddedToGridNumber"
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                    text: "(" + box.inGrid + "/4)"
                    color: Style.white
                    font.family: Style.fontLight.name
                    font.pixelSize: Utils.scaleFont(16)
                }
            }
            SplitViewAttendeeList {
                id: addedList
                objectName: "lstSplitViewInviteBoxAdded"
                sessionsModel: box.splitView.sessionsIn
                showPanel: true
                onPanelOpened: box.close()
            }
        }

        Column {
            visible: box.outside > 0
            spacing: Utils.scale(16)
            Text {
                objectName: "txtSplitViewOtherAttendees"
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
                text: Strings.lobbySplitViewBoxOtherAttendees
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(16)
            }
            SplitViewAttendeeList {
                id: otherList
                objectName: "lstSplitViewInviteBoxOthers"
                sessionsModel: box.splitView.sessionsOut
                maxCellsToGrow: Style.lobbyMaxAttendeesInviteBoxSize
                showPanel: true
                onPanelOpened: box.close()
            }
        }
    }

    Connections {
        target: States
        function onStateChanged() {
            if (States.state !== States.splitViewForTwoState && States.state !== States.splitViewForFourState)
                box.close()
        }
    }
}
