import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The card of one attendee: invite to present or into the grid, confirm a
// teacher, take out of the grid, disconnect. It closes only through its buttons.
Dialog {
    id: panel

    property QtObject session: null
    property string sessionName: ""
    property string sessionAvatar: ""

    readonly property bool home: States.state === States.homeState
    readonly property bool inGrid: session !== null && session.splitView
    readonly property int teacherStatus: session ? session.teacherStatus : Session.TeacherStatusNone
    readonly property real buttonWidth: Math.max(inviteButton.calculatedWidth, teacherButton.calculatedWidth,
                                                 removeButton.calculatedWidth, disconnectButton.calculatedWidth,
                                                 cancelButton.calculatedWidth, width - Utils.scale(40))

    function show(uid) {
        if (visible) {
            console.log("Session Dialog already opened")
            return
        }
        session = Receiver.meeting.getSession(uid)
        open()
    }

    onSessionChanged: {
        if (!session) {
            reject()
            return
        }
        sessionName = session.name
        sessionAvatar = Assets.getAvatarForId(session.uid)
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    width: Utils.scale(Style.attendeeDialogWidth)
    topPadding: Utils.scale(Style.attendeeDialogTopMargin)
    bottomPadding: Utils.scale(Style.attendeeDialogBottomMargin)
    leftPadding: 0
    rightPadding: 0
    header: null
    footer: null

    objectName: "pnlSessionPanel"

    // A question about a gone attendee goes with it.
    Connections {
        target: panel.session
        ignoreUnknownSignals: true
        function onStatusChanged() {
            if (panel.session.status === Session.SessionDisconnected && dialog.visible)
                dialog.close()
        }
    }

    Connections {
        target: States
        function onStateChanged() {
            if (States.state === States.presenterState)
                panel.close()
        }
    }

    background: Rectangle {
        color: Style.sessionPanelBackgroundColor
        radius: Utils.scale(Style.modalDialogRadius)
        Accessible.role: Locator.role(Accessible.Dialog)
        Accessible.name: Locator.name("pnlSessionPanel")
        Rectangle {
            objectName: "pnlSessionPanelBar"
            visible: Style.modalDialogEffects
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Utils.scale(5)
            color: Style.primaryButtonDefaultColor
        }
    }

    contentItem: ColumnLayout {
        id: content
        spacing: Utils.scale(20)

        Image {
            objectName: "imgSessionPanelAvatar"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Utils.scale(Style.avatarLargeIconWidth)
            Layout.preferredHeight: Utils.scale(Style.avatarLargeIconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: panel.sessionAvatar
        }
        Text {
            objectName: "txtSessionPanelName"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: panel.width - Utils.scale(40)
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: panel.sessionName
            color: Style.white
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(28)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: Strings.attendeeListConnectedState
            color: Style.okTextColor
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(18)
        }

        PrimaryButton {
            id: inviteButton
            locator: "AttendeeInviteToPresent"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: panel.buttonWidth
            Layout.maximumWidth: panel.buttonWidth
            visible: panel.home || !panel.inGrid
            text: panel.home ? Strings.sessionDialogInvite : Strings.splitViewInviteDialogInvite
            onClicked: {
                var uid = panel.session.uid
                if (panel.home) {
                    Receiver.meeting.inviteToPresent(uid)
                    States.state = States.presenterState
                } else {
                    Receiver.meeting.addSplitView(uid)
                }
                panel.accept()
            }
        }
        PrimaryButton {
            id: teacherButton
            locator: "AttendeeSetAsTeacher"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: panel.buttonWidth
            Layout.maximumWidth: panel.buttonWidth
            visible: panel.teacherStatus === Session.TeacherStatusWaitingConfirmation
                     || panel.teacherStatus === Session.TeacherStatusInactive
            text: Strings.sessionDialogSetAsTeacher
            onClicked: {
                var uid = panel.session.uid
                dialog.show(Strings.setAsTeacherDialogTitle, Strings.setAsTeacherDialogMessage,
                            Strings.setAsTeacherDialogConfirmButton, Dialog.Yes | Dialog.Cancel, function() {
                                Receiver.meeting.addActiveTeacher(uid)
                                panel.close()
                            })
            }
        }
        AccentButton {
            id: removeButton
            locator: "AttendeeRemoveFromGrid"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: panel.buttonWidth
            Layout.maximumWidth: panel.buttonWidth
            visible: !inviteButton.visible && panel.inGrid
            text: Strings.splitViewInviteDialogRemove
            onClicked: {
                Receiver.meeting.removeSplitView(panel.session.uid)
                panel.close()
            }
        }
        SecondaryButton {
            id: disconnectButton
            locator: "AttendeeDisconnect"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: panel.buttonWidth
            Layout.maximumWidth: panel.buttonWidth
            text: Strings.sessionDialogDisconnect
            onClicked: {
                var uid = panel.session.uid
                var name = panel.sessionName
                panel.close()
                dialog.showWithSubtitle(Strings.disconnectAttendeeFromMeetingTitle,
                                        Strings.disconnectAttendeeFromMeetingMessage, Strings.escapeHtml(name),
                                        Strings.disconnectAttendeeFromMeetingDialogAccept, Dialog.No | Dialog.Cancel,
                                        function() { Receiver.meeting.removeUser(uid) })
            }
        }
        TertiaryButton {
            id: cancelButton
            locator: "AttendeeCancel"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: panel.buttonWidth
            Layout.maximumWidth: panel.buttonWidth
            text: Strings.cancel
            onClicked: panel.reject()
        }
    }
}
