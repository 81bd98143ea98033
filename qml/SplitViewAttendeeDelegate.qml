import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// One row of a split-view attendee list.
Rectangle {
    id: row

    property string uid: ""
    property string name: ""
    property int status: Session.SessionConnecting
    property bool inSplitView: false
    property int place: 1
    property bool inviteEnabled: true
    // Taken when the row is made, given back when it goes.
    property string avatar: ""

    readonly property bool lobbyMode: Receiver.settings.lobbyMode
    readonly property bool connected: status === Session.SessionConnected

    signal invitePressed()
    signal removePressed()

    color: Style.splitViewAttendeeBackground

    Component.onCompleted: {
        if (!lobbyMode)
            avatar = Assets.getAvatarForId(uid)
    }
    Component.onDestruction: {
        if (!lobbyMode && uid !== "")
            Assets.removeAvatarForId(uid)
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: Utils.scale(8)
        anchors.rightMargin: Utils.scale(12)
        spacing: Utils.scale(12)

        Image {
            objectName: "imgSplitViewAttendeeIcon"
            Accessible.role: Locator.role(Accessible.Graphic)
            Accessible.name: Locator.name(objectName)
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.iconLargeWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            visible: !row.lobbyMode
            source: row.avatar
        }
        Text {
            objectName: "txtSplitViewAttendeeName"
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - parent.spacing - trailer.width
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: row.name
            color: Style.white
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(18)
        }
        Item {
            id: trailer
            anchors.verticalCenter: parent.verticalCenter
            width: row.connected ? inviteButton.width : Utils.scale(40)
            height: Utils.scale(40)

            Spinner {
                anchors.centerIn: parent
                visible: !row.connected
            }
            PrimaryButton {
                id: inviteButton
                locator: "splitViewAddAttendeeButton" + row.place
                anchors.centerIn: parent
                visible: row.connected && !row.inSplitView
                enabled: row.inviteEnabled
                size: Style.buttonSmall
                fitToText: false
                width: row.width / 2
                customFont: Style.fontExtraBold
                text: Strings.splitViewPanelInvite
                onClicked: row.invitePressed()
            }
            AccentButton {
                id: removeButton
                locator: "splitViewRemoveAttendeeButton" + row.place
                anchors.centerIn: parent
                visible: row.connected && row.inSplitView
                size: Style.buttonSmall
                fitToText: false
                width: row.width / 2
                customFont: Style.fontExtraBold
                text: Strings.splitViewPanelRemove
                onClicked: row.removePressed()
            }
        }
    }
}
