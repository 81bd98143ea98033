import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The connected attendees over the empty places: rows fill from the top, the
// places left over count down from the bottom.
Item {
    id: list

    property bool lobbyMode: Receiver.settings.lobbyMode
    property var sessionsModel: Receiver.meeting.sessionsFiltered
    readonly property int maxUsers: Math.max(1, Receiver.config.userLimit())
    readonly property int freePlaces: Math.max(0, maxUsers - Receiver.meeting.sessions.count)
    readonly property alias rows: rows

    width: Utils.scale(Style.attendeeListWidth)
    height: lobbyMode ? Utils.scale(336) : mainPanel.calculateAttendeesHeight(maxUsers)

    ListView {
        id: places
        anchors.fill: parent
        visible: !list.lobbyMode
        interactive: false
        spacing: Utils.scale(1)
        verticalLayoutDirection: ListView.BottomToTop
        model: list.lobbyMode ? 0 : list.freePlaces
        delegate: SlotDelegate {
            slotIndex: index
            maxUsers: list.maxUsers
            lobbyMode: list.lobbyMode
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: list.lobbyMode
        color: Style.attendeeEmptyDefaultColor
    }

    ListView {
        id: rows
        objectName: "lstAttendees"
        anchors.fill: parent
        clip: true
        spacing: Utils.scale(1)
        boundsBehavior: Flickable.StopAtBounds
        interactive: list.lobbyMode
        model: list.visible ? list.sessionsModel : null

        // Where the user left the list; a new model scrolls back there.
        property real keptContentY: 0
        onMovementEnded: keptContentY = contentY
        onModelChanged: {
            if (model)
                contentY = Math.min(keptContentY, Math.max(0, contentHeight - height))
        }

        delegate: AttendeeDelegate {
            uid: model.uid
            name: model.name
            status: model.status
            teacherStatus: model.teacherStatus
            place: index + 1
            maxUsers: list.maxUsers
            lobbyMode: list.lobbyMode
            onInvitePressed: {
                if (States.state === States.homeState) {
                    Receiver.meeting.inviteToPresent(uid)
                    States.state = States.presenterState
                } else {
                    Receiver.meeting.addSplitView(uid)
                }
            }
        }
    }
}
