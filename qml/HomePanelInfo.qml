import QtQuick 2.15
import Nuvel 1.0
import "."

// The instructions: the first state whose condition holds shows.
Item {
    id: info

    readonly property string shown: Receiver.meeting.status === Meeting.MeetingFailed && Receiver.system.online ? "failure"
                                     : Receiver.system.online ? "online"
                                     : !Receiver.system.internet ? "offline" : ""

    implicitHeight: Math.max(online.visible ? online.implicitHeight : 0, offline.visible ? offline.implicitHeight : 0)

    OnlineInstruction {
        id: online
        width: info.width
        anchors.verticalCenter: parent.verticalCenter
        visible: info.shown === "online"
    }
    OfflineInstruction {
        id: offline
        width: info.width
        anchors.verticalCenter: parent.verticalCenter
        visible: info.shown === "failure" || info.shown === "offline"
        failure: info.shown === "failure"
    }
}
