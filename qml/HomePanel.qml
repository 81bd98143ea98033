import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The view of "Home": how to join, the attendees, the bottom bar. It also
// makes every added session's screen output and keeps the ones no other view
// has borrowed.
Item {
    id: home

    readonly property bool attendeesVisible: !(Receiver.meeting.status === Meeting.MeetingFailed || !Receiver.system.online)
    readonly property alias surfaceOutputList: surfaceOutputList
    readonly property alias attendees: attendees
    // Only addresses the receiver may fetch a picture from.
    readonly property string customLogo: {
        var logo = String(Receiver.settings.customLogo)
        if (/^(https?|file):\/\//i.test(logo))
            return logo
        return logo.charAt(0) === "/" ? "file://" + logo : ""
    }

    // A teacher question waits while another question is open.
    property bool teacherPending: false
    property QtObject teacherAsked: null

    function askTeacher() {
        var teacher = Receiver.meeting.teacherManager ? Receiver.meeting.teacherManager.teacherToConfirm : null
        teacherPending = false
        if (!teacher)
            return
        if (dialog.visible) {
            teacherPending = true
            return
        }
        var uid = teacher.uid
        teacherAsked = teacher
        dialog.show(Strings.teacherConnectedDialogTitle,
                    "<span>" + Strings.teacherConnectedDialogMessage.arg(Strings.escapeHtml(teacher.name)) + "</span>",
                    Strings.confirm, Dialog.Yes | Dialog.Cancel,
                    function() {
                        home.teacherAsked = null
                        Receiver.meeting.addActiveTeacher(uid)
                    },
                    function() {
                        // A question withdrawn because the teacher went asks nothing of the meeting.
                        if (home.teacherAsked === null)
                            return
                        home.teacherAsked = null
                        Receiver.meeting.removeActiveTeacher(uid)
                    })
    }

    function newMeeting() {
        Analytics.newMeetingPressed()
        if (Receiver.meeting.sessions.count !== 0)
            dialog.show(Strings.newMeetingTitle, Strings.willEndMeeting, Strings.newMeeting, Dialog.Yes | Dialog.Cancel,
                        function() { Receiver.resetMeeting() })
        else
            Receiver.resetMeeting()
    }

    function installUpdate() {
        Analytics.updateButtonPressed()
        dialog.show(Strings.updateTitle, Strings.willEndMeeting, Strings.installUpdate, Dialog.Yes | Dialog.Cancel,
                    function() {
                        if (!Receiver.system.online)
                            return
                        States.state = States.updateState
                        Receiver.version.updateApp()
                    },
                    function() { States.state = States.homeState })
    }

    function addOutput(session, uid, makePresenter) {
        if (uid === "")
            return
        var output = screenOutput.createObject(surfaceOutputList, {uid: uid})
        if (makePresenter)
            Receiver.floatingWindow.moveToFront()
        var bound = false
        // The surface exists only once the item is in a window with its scene graph.
        output.videoOut.nativeSurfaceChanged.connect(function() {
            if (bound || !session)
                return
            bound = true
            output.presenter = session
            session.setSurfaceItem(output.videoOut)
            if (makePresenter) {
                Receiver.meeting.mediaList.stopPlayingAllMedia()
                Receiver.meeting.setPresenter(session)
            }
        })
    }

    function removeOutput(uid) {
        if (uid === "")
            return
        for (var i = 0; i < surfaceOutputList.children.length; ++i) {
            var output = surfaceOutputList.children[i]
            if (output.uid === uid) {
                output.destroy()
                return
            }
        }
    }

    function attendeeToast(session, joined) {
        var name = session ? session.name : ""
        if (States.state === States.presenterState || States.state === States.whiteBoardState)
            toast.showNamed(joined ? Strings.attendeeJoinedMessage : Strings.attendeeDisconnectedMessage, name)
        else if (Receiver.meeting.status === Meeting.MeetingSplitView)
            toast.showNamed(joined ? Strings.splitViewToastClientConnected : Strings.splitViewToastClientDisconnected, name)
    }

    objectName: "pnlHome"

    Connections {
        target: Receiver.meeting
        function onSessionAdded(session, uid, makePresenter) { home.addOutput(session, uid, makePresenter) }
        function onSessionRemoved(uid) { home.removeOutput(uid) }
    }

    Connections {
        target: Receiver.meeting.sessions
        function onSessionConnected(session) { home.attendeeToast(session, true) }
        function onSessionDisconnected(session) { home.attendeeToast(session, false) }
    }

    Connections {
        target: Receiver.meeting.teacherManager
        function onTeacherToConfirmChanged() {
            if (Receiver.meeting.teacherManager.teacherToConfirm) {
                home.askTeacher()
                return
            }
            home.teacherPending = false
            if (home.teacherAsked !== null) {
                home.teacherAsked = null
                dialog.reject()
            }
        }
    }

    Connections {
        target: dialog
        function onVisibleChanged() {
            if (!dialog.visible && home.teacherPending)
                Qt.callLater(home.askTeacher)
        }
    }

    Component {
        id: screenOutput
        ScreenOutput {
            anchors.fill: parent
        }
    }

    // The outputs of sessions no view shows; hidden, but in the window, so each gets its surface.
    Item {
        id: surfaceOutputList
        objectName: "surfaceOutputList"
        anchors.fill: parent
        visible: false
    }

    Image {
        objectName: "imgCustomLogo"
        x: Utils.scale(120)
        y: Utils.scale(141)
        width: Utils.scale(240)
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        visible: home.customLogo !== ""
        source: home.customLogo
        asynchronous: true
    }

    Text {
        objectName: "txtRoomName"
        anchors.top: parent.top
        anchors.topMargin: Utils.scale(132)
        anchors.right: parent.right
        anchors.rightMargin: Utils.scale(150)
        width: Utils.scale(Style.attendeeListWidth)
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideMiddle
        textFormat: Text.PlainText
        text: Receiver.settings.name
        color: Style.white
        font.family: Style.fontExtraBold.name
        font.pixelSize: Utils.scaleFont(36)
        Accessible.role: Locator.role(Accessible.StaticText)
        Accessible.name: Locator.textName(objectName, text)
    }

    AbstractButton {
        id: minimizeButton
        objectName: "btnMinimize"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Utils.scale(Style.floatingWindowMargin)
        width: Utils.scale(Style.floatingWindowIconWidth)
        height: width
        visible: Receiver.floatingWindow.activated && attendeeColumn.visible
        hoverEnabled: !Utils.touchScreen()
        focusPolicy: Qt.NoFocus
        Accessible.role: Locator.role(Accessible.Button)
        Accessible.name: Locator.name(objectName)
        background: Rectangle {
            color: minimizeButton.hovered ? Style.floatingWindowMaximizeButtonColorHovered
                                          : Style.floatingWindowMaximizeButtonColorDefault
        }
        contentItem: Image {
            fillMode: Image.Pad
            sourceSize.width: Utils.scale(Style.iconWidth)
            source: Assets.iconCollapseFocus
        }
        onClicked: {
            Receiver.floatingWindow.autoMinimize = true
            Receiver.floatingWindow.moveToBack()
        }
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: Utils.scale(120)
        anchors.right: parent.right
        anchors.rightMargin: Utils.scale(150)
        spacing: Utils.scale(20)

        HomePanelInfo {
            id: info
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (attendeeColumn.visible ? attendeeColumn.width + parent.spacing : 0)
        }

        Column {
            id: attendeeColumn
            objectName: "pnlAttendeesColumn"
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.attendeeListWidth)
            spacing: Utils.scale(8)
            visible: home.attendeesVisible

            HomePanelAttendees {
                id: attendees
                objectName: "pnlAttendeesList"
                Accessible.role: Locator.role(Accessible.Pane)
                Accessible.name: Locator.name(objectName)
                width: parent.width
            }

            SplitViewSlot {
                visible: Receiver.settings.moderatorMode
            }
        }
    }

    WebCam {
        objectName: "imgReceiverCamera"
        Accessible.role: Locator.role(Accessible.Graphic)
        Accessible.name: Locator.name(objectName)
        width: Utils.scale(170)
        height: Utils.scale(120)
        anchors.right: parent.right
        anchors.rightMargin: Utils.scale(150)
        anchors.bottom: bottomBar.top
        anchors.bottomMargin: Utils.scale(35)
        visible: Receiver.meeting.sessions.localSession !== null && Receiver.meeting.sessions.localSession.camEnabled
    }

    Row {
        id: bottomBar
        objectName: "pnlBottomBar"
        Accessible.role: Locator.role(Accessible.Pane)
        Accessible.name: Locator.name(objectName)
        anchors.left: parent.left
        anchors.leftMargin: Utils.scale(120)
        anchors.right: parent.right
        anchors.rightMargin: Utils.scale(150)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Utils.scale(80)
        spacing: Utils.scale(24)

        readonly property bool powerShown: Receiver.system.device === SystemManager.RK3399
        readonly property bool exitShown: Receiver.system.type === SystemManager.Windows
        readonly property bool updateShown: Receiver.version.updateAvailable

        OptionButton {
            id: settingsButton
            locator: "SettingsButton"
            anchors.verticalCenter: parent.verticalCenter
            text: Strings.settings
            imageDefault: Assets.iconSettingsDefault
            imageFocus: Assets.iconSettingsFocus
            onClicked: {
                Analytics.homeConfigPressed()
                settings.show(settings._GENERAL_SETTINGS)
                States.settingsState = States.settingsGeneral
                States.settingsSecondaryState = States.settingsSecondaryNone
            }
        }
        VerticalSeparator {
            anchors.verticalCenter: parent.verticalCenter
        }

        OptionButton {
            id: newMeetingButton
            locator: "NewMeetingButton"
            anchors.verticalCenter: parent.verticalCenter
            text: Strings.newMeeting
            imageDefault: Assets.iconNewMeetingDefault
            imageFocus: Assets.iconNewMeetingFocus
            enabled: Receiver.meeting.googleCastServiceReady
            onClicked: home.newMeeting()
        }
        VerticalSeparator {
            anchors.verticalCenter: parent.verticalCenter
            visible: bottomBar.powerShown || bottomBar.exitShown
        }
        OptionButton {
            id: powerButton
            locator: "PowerButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: bottomBar.powerShown
            text: Strings.power
            imageDefault: Assets.iconPowerDefault
            imageFocus: Assets.iconPowerFocus
            onClicked: powerMenu.opened ? powerMenu.close() : powerMenu.open()
            PopupMenu {
                id: powerMenu
                confirmDialog: dialog
            }
        }
        OptionButton {
            id: exitButton
            locator: "ExitButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: bottomBar.exitShown
            text: Strings.exit
            imageDefault: Assets.iconExitDefault
            imageFocus: Assets.iconExitFocus
            onClicked: mainWindow.close()
        }
        VerticalSeparator {
            anchors.verticalCenter: parent.verticalCenter
            visible: bottomBar.updateShown
        }
        Row {
            id: updateNotice
            objectName: "pnlHomeUpdate"
            anchors.verticalCenter: parent.verticalCenter
            visible: bottomBar.updateShown
            enabled: Receiver.system.online
            spacing: Utils.scale(16)
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.nowAvailable
                color: Style.white
                font.family: Style.fontSemiBold.name
                font.pixelSize: Utils.scaleFont(14)
            }
            PrimaryButton {
                id: installButton
                locator: "HomeInstallUpdate"
                anchors.verticalCenter: parent.verticalCenter
                size: Style.buttonSmall
                fitToText: false
                width: Utils.scale(220)
                focusPolicy: Qt.NoFocus
                enabled: Receiver.system.internet
                text: Strings.installUpdate
                onClicked: home.installUpdate()
            }
        }
        Item {
            height: 1
            width: Math.max(0, bottomBar.width - x - homeLogo.width - bottomBar.spacing)
        }
        Image {
            id: homeLogo
            objectName: "imgBottomBar"
            Accessible.role: Locator.role(Accessible.Graphic)
            Accessible.name: Locator.name(objectName)
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.homeLogoWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.homeLogo
        }
    }
}
