import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The bar under the grid: leave (after asking), how many are here, invite.
Rectangle {
    id: bar

    readonly property bool lobbyMode: Receiver.settings.lobbyMode
    readonly property int sessionsCount: Receiver.meeting.sessions.count
    readonly property alias inviteButton: inviteButton
    readonly property alias inviteBox: inviteBox
    readonly property alias exitButton: exitButton

    function askExit() {
        dialog.show(Strings.splitViewExitDialogTitle, Strings.splitViewExitDialogMessage, Strings.splitViewExitDialogAccept,
                    Dialog.No | Dialog.Cancel, function() { Receiver.meeting.disableSplitView() })
    }

    objectName: "pnlSplitViewBottomBar"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)
    height: Utils.scale(90)
    color: Style.splitViewBottomBarBackground

    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Utils.scale(24)
        anchors.rightMargin: Utils.scale(20)
        spacing: Utils.scale(24)

        ExitSplitViewButton {
            id: exitButton
            anchors.verticalCenter: parent.verticalCenter
            onClicked: bar.askExit()
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(1)
            height: bar.height
            color: Style.splitViewSeparatorBarColor
        }
        Text {
            id: title
            objectName: "txtSplitViewBottomBarTitle"
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
            anchors.verticalCenter: parent.verticalCenter
            text: Strings.splitViewTitle
            color: Style.white
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(24)
        }
        Item {
            height: 1
            width: Math.max(0, row.width - x - trailer.width - row.spacing)
        }
        Row {
            id: trailer
            anchors.verticalCenter: parent.verticalCenter
            spacing: Utils.scale(24)

            Text {
                objectName: "txtSplitViewBottomBarNumberAttendees"
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
                anchors.verticalCenter: parent.verticalCenter
                visible: !bar.lobbyMode
                text: bar.sessionsCount > 1 ? Strings.splitViewAttendeesConnected.arg(bar.sessionsCount)
                                            : Strings.splitViewAttendeeConnected
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(18)
            }
            ParticipantsCount {
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.lobbyMode
            }
            PrimaryButton {
                id: inviteButton
                locator: "splitViewInviteBoxButton"
                anchors.verticalCenter: parent.verticalCenter
                size: Style.buttonBig
                fitToText: false
                width: Utils.scale(300)
                focusPolicy: Qt.NoFocus
                // While the box is open the button stays pressed and takes no hover.
                hoverEnabled: !inviteBox.opened && !Utils.touchScreen()
                text: Strings.splitViewPanelInvite
                onClicked: inviteBox.opened ? inviteBox.close() : inviteBox.open()
                // The base sets colours on these events too; the open box wins.
                function keepPressed() {
                    if (inviteBox.opened)
                        showPressed()
                }
                onHoveredChanged: Qt.callLater(keepPressed)
                onPressedChanged: Qt.callLater(keepPressed)

                SplitViewInviteBox {
                    id: inviteBox
                    onOpened: inviteButton.showPressed()
                    onClosed: inviteButton.applyHoverFirst()
                }
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(1)
                height: bar.height
                color: Style.splitViewSeparatorBarColor
            }
            MeetingIdIndicator {
                anchors.verticalCenter: parent.verticalCenter
                backgroundColor: Style.transparent
            }
        }
    }
}
