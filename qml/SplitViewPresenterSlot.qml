import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// One place of the grid. It holds its session only while shown and while no
// session is maximized; a destroyed session leaves it empty.
Rectangle {
    id: slot

    property int slotNumber: 0
    property QtObject presenterSession: null
    property string sessionName: "Name"
    property string sessionUid: ""

    readonly property var splitView: Receiver.meeting.splitView
    readonly property bool lobbyMode: Receiver.settings.lobbyMode
    readonly property bool hasSession: presenterSession !== null
    readonly property bool screenOn: hasSession && presenterSession.screenEnabled === true
    readonly property int inGrid: splitView.sessionsIn.numItems
    readonly property bool forTwo: States.state === States.splitViewForTwoState
    readonly property alias presenter: presenter
    readonly property alias attendees: attendees

    function refill() {
        var session = visible && splitView.maximizedSession === null ? splitView.getSessionInView(slotNumber) : null
        presenterSession = session
        if (session) {
            sessionName = session.name
            sessionUid = session.uid
        }
    }

    // The output goes free before the maximized view takes it.
    function maximize() {
        var uid = sessionUid
        presenterSession = null
        Receiver.meeting.setSplitViewMaximizedSession(uid)
    }

    objectName: "pnlSplitViewSlot" + slotNumber
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)
    color: hasSession ? Style.splitViewPresenterSlotOnBackground : Style.splitViewPresenterSlotOffBackground
    clip: true

    onVisibleChanged: refill()
    onInGridChanged: refill()
    Component.onCompleted: refill()

    Connections {
        target: slot.splitView
        function onSessionsInChanged() { slot.refill() }
        function onMaximizedSessionChanged() { slot.refill() }
    }

    Image {
        anchors.fill: parent
        visible: slot.lobbyMode && !slot.hasSession
        fillMode: Image.PreserveAspectCrop
        source: visible ? Assets.background : ""
    }

    SplitViewWaitingOnAttendee {
        anchors.centerIn: parent
        visible: slot.hasSession && !slot.screenOn
        name: slot.sessionName
        uid: slot.sessionUid
    }

    SplitViewPresenter {
        id: presenter
        anchors.fill: parent
        visible: slot.screenOn
        presenter: slot.presenterSession
    }

    SplitViewPresenterIconName {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: Utils.scale(24)
        visible: slot.screenOn
        name: slot.sessionName
        uid: slot.sessionUid
    }

    SplitViewPresenterMinMaxClose {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Utils.scale(24)
        visible: slot.screenOn
        maximize: true
        uid: slot.sessionUid
        onMinMaxClicked: slot.maximize()
    }

    SessionStats {
        anchors.left: parent.left
        anchors.top: parent.top
        session: slot.presenterSession
    }

    SplitViewAttendees {
        id: attendees
        anchors.centerIn: parent
        visible: !slot.hasSession
        imageSize: slot.forTwo ? Qt.size(320, 140) : Qt.size(150, 80)
        imageSource: slot.lobbyMode ? Assets.iconParticipantListEmpty
                                    : slot.forTwo ? Assets.connectionsGrid : Assets.connectionsGridSmall
        imageVisible: !(sessionsWaiting && slot.inGrid === 3)
        titleSize: 24
        sessionsOutTitle: slot.inGrid === 3
                          ? (slot.lobbyMode ? Strings.lobbySplitViewAddOneMoreTitle : Strings.splitViewAddOneMoreTitle)
                          : (slot.lobbyMode ? Strings.lobbySplitViewAddAttendeesTitle : Strings.splitViewAddAttendeesTitle)
        noSessionsOutTitle: Strings.splitViewWaitingOnAttendeesTitle
        titleVisible: true
        subtitleColor: Style.notSelectedClearTextColor
        subtitle: slot.lobbyMode ? Strings.lobbyListEmptySubtitle : Strings.splitViewWaitingOnAttendeesSubtitle
        participantCountVisible: false
    }
}
