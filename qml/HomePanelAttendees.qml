import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The attendee column of the home panel.
Column {
    id: attendees

    readonly property bool connected: Receiver.meeting.sessions.count !== 0
    readonly property bool lobbyMode: Receiver.settings.lobbyMode
    readonly property alias list: list

    spacing: Utils.scale(16)

    Text {
        objectName: "txtAttendeesTitle"
        visible: !attendees.lobbyMode
        width: attendees.width
        elide: Text.ElideRight
        text: attendees.connected && Receiver.settings.moderatorMode ? Strings.moderatorModeAtendeesTitle : ""
        color: Style.white
        font.family: Style.fontRegular.name
        font.pixelSize: Utils.scaleFont(24)
    }

    ParticipantsCount {
        visible: attendees.connected && attendees.lobbyMode
    }

    AttendeeList {
        id: list
        objectName: "pnlAttendeesNotEmpty"
        Accessible.role: Locator.role(Accessible.List)
        Accessible.name: Locator.name(objectName)
        visible: attendees.connected
    }

    AttendeeEmpty {
        objectName: "pnlAttendeesEmpty"
        Accessible.role: Locator.role(Accessible.Pane)
        Accessible.name: Locator.name(objectName)
        width: attendees.width
        visible: !attendees.connected
    }
}
