import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The text block of the invite page and of an empty slot: a picture, a title
// that depends on whether sessions wait outside the grid, and those sessions.
Column {
    id: block

    property size imageSize: Qt.size(320, 140)
    property url imageSource
    property bool imageVisible: true
    property int titleSize: 24
    property string sessionsOutTitle: ""
    property string noSessionsOutTitle: ""
    property bool titleVisible: true
    property color subtitleColor: Style.notSelectedTextColor
    property string subtitle: ""
    property bool subtitleVisible: true
    property bool participantCountVisible: false

    readonly property bool lobbyMode: Receiver.settings.lobbyMode
    readonly property int sessionsOutCount: Receiver.meeting.splitView.sessionsOut.numItems
    readonly property bool sessionsWaiting: sessionsOutCount !== 0
    readonly property string shownTitle: sessionsWaiting ? sessionsOutTitle : noSessionsOutTitle
    readonly property bool subtitleShown: !sessionsWaiting && titleVisible && subtitleVisible

    spacing: Utils.scale(40)

    Image {
        objectName: "imgSplitViewMain"
        Accessible.role: Locator.role(Accessible.Graphic)
        Accessible.name: Locator.name(objectName)
        anchors.horizontalCenter: parent.horizontalCenter
        visible: block.imageVisible
        width: Utils.scale(block.imageSize.width)
        height: Utils.scale(block.imageSize.height)
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        source: block.imageSource
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Utils.scale(24)

        Text {
            objectName: "txtSplitViewMainSubtitle2"
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
            anchors.horizontalCenter: parent.horizontalCenter
            visible: block.titleVisible
            width: Math.min(implicitWidth, Utils.scale(600))
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            text: block.shownTitle
            color: Style.white
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(block.titleSize)
        }
        Text {
            objectName: "txtSplitViewMainSubtitle3"
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
            anchors.horizontalCenter: parent.horizontalCenter
            visible: block.subtitleShown
            width: Math.min(implicitWidth, Utils.scale(500))
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            text: block.subtitle
            color: block.subtitleColor
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
        }
        ParticipantsCount {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: block.participantCountVisible
        }
        AttendeeList {
            objectName: "lstSplitViewLobbyAttendees"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: block.sessionsWaiting && block.lobbyMode
            lobbyMode: true
            sessionsModel: Receiver.meeting.splitView.sessionsOut
        }
        SplitViewAttendeeList {
            objectName: "lstSplitViewAttendees"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: block.sessionsWaiting && !block.lobbyMode
            sessionsModel: Receiver.meeting.splitView.sessionsOut
        }
    }
}
