import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// One attendee row. Clicks count only in "Home": one opens the session panel
// once the double-click time has passed, a second one within it makes the
// attendee presenter instead.
AbstractButton {
    id: row

    property string uid: ""
    property string name: ""
    property int status: Session.SessionConnecting
    property int teacherStatus: Session.TeacherStatusNone
    property int place: 1
    property int maxUsers: 0
    property bool lobbyMode: false

    readonly property bool backgroundButtonEnabled: States.state === States.homeState
    readonly property bool connected: status === Session.SessionConnected
    readonly property bool connecting: status === Session.SessionConnecting || status === Session.SessionInitialized
    readonly property string placeText: "%1/%2".arg(place).arg(maxUsers)
    readonly property alias clickTimerRunning: clickTimer.running
    // Taken when the row is made, given back when it goes.
    property string avatar: ""

    readonly property string statusText: {
        switch (status) {
        case Session.SessionDisconnected:
            return Strings.attendeeListDisconnectedState
        case Session.SessionConnected:
            return Strings.attendeeListConnectedState
        case Session.SessionDisconnecting:
        case Session.SessionClosed:
        case Session.SessionFailed:
            return Strings.attendeeListDisconnectingState
        default:
            // Idle, initialized and connecting.
            return Strings.attendeeListConnectingState
        }
    }

    signal invitePressed()

    width: Utils.scale(Style.attendeeListWidth)
    height: Utils.scale(Style.attendeeListUserHeight)
    padding: 0
    enabled: !connecting
    hoverEnabled: backgroundButtonEnabled && !Utils.touchScreen()
    focusPolicy: Qt.NoFocus

    objectName: "rowConnectedAttendee" + placeText
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(objectName)

    Component.onCompleted: {
        if (!lobbyMode)
            avatar = Assets.getAvatarForId(uid)
    }
    Component.onDestruction: {
        if (!lobbyMode && uid !== "")
            Assets.removeAvatarForId(uid)
    }

    Timer {
        id: clickTimer
        interval: 200
        onTriggered: session.show(row.uid)
    }

    function countClick() {
        if (!backgroundButtonEnabled)
            return
        if (clickTimer.running) {
            clickTimer.stop()
            Receiver.meeting.setPresenter(Receiver.meeting.getSession(uid))
            States.state = States.presenterState
            return
        }
        clickTimer.restart()
    }

    onClicked: countClick()
    // The system's own double click ends in this signal, not in a second click.
    onDoubleClicked: countClick()

    background: Rectangle {
        color: !row.enabled ? Style.attendeeDelegateDefaultColor
             : row.backgroundButtonEnabled && row.pressed ? Style.attendeeDelegatePressedColor
             : row.hovered ? Style.attendeeDelegateHoveredColor
             : Style.attendeeDelegateDefaultColor
    }

    contentItem: Row {
        leftPadding: Utils.scale(15)
        rightPadding: Utils.scale(20)
        spacing: Utils.scale(15)

        Item {
            objectName: "imgConnectingAttendee" + row.placeText
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(50)
            height: Utils.scale(50)
            visible: !row.lobbyMode || !row.connected
            Accessible.role: Locator.role(Accessible.Graphic)
            Accessible.name: Locator.name(objectName)
            Image {
                objectName: "imgAttendeeAvatar"
                anchors.centerIn: parent
                width: Utils.scale(Style.avatarMediumIconWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                visible: !row.lobbyMode && row.connected
                source: row.avatar
                Accessible.role: Locator.role(Accessible.Graphic)
                Accessible.name: Locator.name(objectName)
            }
            Spinner {
                locator: "spnConnectingAttendee" + row.placeText
                anchors.centerIn: parent
                visible: !row.connected
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - x - row.contentItem.rightPadding - trailer.width - parent.spacing
            Text {
                objectName: "txtAttendeeName" + row.placeText
                width: parent.width
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(24)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Text {
                objectName: "txtAttendeeStatus" + row.placeText
                visible: !row.lobbyMode
                text: row.statusText
                color: Style.okTextColor
                font.family: Style.fontBold.name
                font.pixelSize: Utils.scaleFont(15)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
        }

        Row {
            id: trailer
            anchors.verticalCenter: parent.verticalCenter
            Image {
                objectName: "imgAttendeeTeacher" + row.placeText
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.lobbyMode && row.teacherStatus !== Session.TeacherStatusNone
                width: Utils.scale(Style.iconWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: row.teacherStatus === Session.TeacherStatusActive ? Assets.teacherActiveIcon
                                                                          : Assets.teacherInactiveIcon
            }
            Item {
                width: Utils.scale(10)
                height: 1
                visible: !row.lobbyMode && row.teacherStatus !== Session.TeacherStatusNone
            }
            Text {
                objectName: "txtAttendeeNumber"
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.lobbyMode
                text: row.placeText
                color: Style.notSelectedTextColor
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(18)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            PrimaryButton {
                locator: "attendeesListInviteButton" + row.place
                anchors.verticalCenter: parent.verticalCenter
                visible: row.lobbyMode
                size: Style.buttonMedium
                fitToText: true
                height: Utils.scale(Style.iconMediumWidth)
                customFont: Style.fontExtraBold
                text: Strings.splitViewPanelInvite
                onClicked: row.invitePressed()
            }
        }
    }
}
