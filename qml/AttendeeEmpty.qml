import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The attendee list while nobody is connected.
Rectangle {
    id: empty

    property bool lobbyMode: Receiver.settings.lobbyMode
    property real textWidth: Utils.scale(Style.attendeeListWidth) - Utils.scale(70)

    readonly property string titleText: lobbyMode ? Strings.lobbyListEmptyTitle : Strings.attendeeListEmptyTitle
    // Without moderator mode the subtitle carries the colour of its link;
    // with it the text has no place for one.
    readonly property string subtitleText: lobbyMode ? Strings.lobbyListEmptySubtitle
                                           : Receiver.settings.moderatorMode ? Strings.lobbyAttendeeListEmptySubtitle
                                           : Strings.lobbyAttendeeListEmptySubtitle.arg(Style.selectedTextColor)

    implicitWidth: Utils.scale(Style.attendeeListWidth)
    implicitHeight: (Utils.scale(Style.attendeeListUserHeight) + Utils.scale(1)) * 6 - Utils.scale(1)
    color: Style.attendeeEmptyDefaultColor

    Column {
        anchors.centerIn: parent
        spacing: Utils.scale(20)

        Image {
            objectName: "imgAttendeesEmpty"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(Utils.scale(Style.attendeeEmptyIconWidth), empty.width)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: empty.lobbyMode ? Assets.iconParticipantListEmpty : Assets.iconAttendeeListEmptyHighDpi
            Accessible.role: Locator.role(Accessible.Graphic)
            Accessible.name: Locator.name(objectName)
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Utils.scale(12)
            Text {
                objectName: "txtAwaitingConnections"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, empty.textWidth)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: empty.titleText
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(28)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Text {
                objectName: "txtNoOneConnected"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, empty.textWidth)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.StyledText
                linkColor: Style.selectedTextColor
                text: empty.subtitleText
                color: Style.notSelectedTextColor
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(20)
                onLinkActivated: mainWindow.manageLink(link)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
        }
    }
}
