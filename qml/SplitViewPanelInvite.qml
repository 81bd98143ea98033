import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The grid while nobody is in it: what it is, who could be invited, the way out.
Item {
    id: page

    readonly property bool lobbyMode: Receiver.settings.lobbyMode
    readonly property int sessionsCount: Receiver.meeting.sessions.count
    readonly property alias attendees: attendees
    readonly property alias exitButton: exitButton

    objectName: "pnlSplitViewInvite"

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: Utils.scale(104)
        spacing: Utils.scale(124)

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Utils.scale(24)
            Text {
                objectName: "txtSplitViewMainTitle"
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
                anchors.horizontalCenter: parent.horizontalCenter
                text: Strings.splitViewTitle
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(48)
            }
            Text {
                objectName: "txtSplitViewMainSubtitle"
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
                anchors.horizontalCenter: parent.horizontalCenter
                text: Strings.lobbySplitViewSubtitle
                color: Style.white
                font.family: Style.fontLight.name
                font.pixelSize: Utils.scaleFont(32)
            }
        }

        SplitViewAttendees {
            id: attendees
            anchors.horizontalCenter: parent.horizontalCenter
            imageSize: Qt.size(320, 140)
            imageSource: page.lobbyMode ? Assets.iconParticipantListEmpty : Assets.noConnectionsGrid
            imageVisible: page.sessionsCount === 0
            titleSize: 28
            sessionsOutTitle: Strings.splitViewSomeoneConnectedTitle
            noSessionsOutTitle: page.lobbyMode ? Strings.lobbyListEmptyTitle : Strings.splitViewNoConnectionsTitle
            titleVisible: !page.lobbyMode || page.sessionsCount === 0
            subtitleColor: Style.notSelectedTextColor
            subtitle: Strings.lobbyListEmptySubtitle
            participantCountVisible: page.sessionsCount !== 0 && page.lobbyMode
        }
    }

    ExitSplitViewButton {
        id: exitButton
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: Utils.scale(24)
        onClicked: Receiver.meeting.disableSplitView()
    }

    MeetingIdIndicator {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Utils.scale(24)
    }
}
