import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// Sessions with an Invite or Remove button each; in panel mode (the invite
// box) both open the session's panel instead.
ListView {
    id: list

    property var sessionsModel: Receiver.meeting.splitView.sessionsOut
    property bool showPanel: false
    property int delegateHeight: 56
    property int maxCellsToGrow: Receiver.settings.lobbyMode ? Style.lobbyMaxAttendeeListSize
                                                             : Math.max(1, Receiver.config.userLimit())
    readonly property int inGrid: Receiver.meeting.splitView.sessionsIn.numItems

    // Where the user left the list; a new model scrolls back there.
    property real keptContentY: 0

    signal panelOpened()

    width: Utils.scale(352)
    height: Math.min(Utils.scale(maxCellsToGrow * delegateHeight),
                     Math.max(0, Utils.scale(count * delegateHeight + (count - 1) * 1)))
    spacing: Utils.scale(1)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: visible ? sessionsModel : null

    onMovementEnded: keptContentY = contentY
    onModelChanged: {
        if (model)
            contentY = Math.min(keptContentY, Math.max(0, contentHeight - height))
    }

    delegate: SplitViewAttendeeDelegate {
        width: list.width
        height: Utils.scale(list.delegateHeight)
        uid: model.uid
        name: model.name
        status: model.status
        inSplitView: model.splitView
        place: index + 1
        inviteEnabled: list.inGrid < 4
        onInvitePressed: {
            if (list.showPanel) {
                session.show(uid)
                list.panelOpened()
            } else {
                Receiver.meeting.addSplitView(uid)
            }
        }
        onRemovePressed: {
            if (list.showPanel) {
                session.show(uid)
                list.panelOpened()
            } else {
                Receiver.meeting.removeSplitView(uid)
            }
        }
    }
}
