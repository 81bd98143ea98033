import QtQuick 2.15
import Nuvel 1.0
import "."

// The buttons at the foot of the left bar.
Column {
    id: navigationArea
    spacing: 0

    // Native casting sessions must survive while the presenter is removed here.
    function goHome() {
        var meeting = Receiver.meeting
        meeting.removeNativeCastEnabled = false
        meeting.mediaList.stopPlayingAllMedia()
        meeting.removePresenter()
        States.state = States.homeState
        meeting.removeNativeCastEnabled = true
    }

    NavigationButton {
        id: whiteboardButton
        locator: "btnLeftBarWhiteboard"
        width: parent.width
        visible: Receiver.settings.whiteboard
        enabled: Receiver.system.online
        text: Strings.whiteboard
        defaultImage: Assets.iconWhiteboardDefault
        activeImage: Assets.iconWhiteboardFocus
        disableImage: Assets.iconWhiteboardInactive
        active: States.state === States.whiteBoardState && !States.mediaPopupOpened
        onClicked: {
            Receiver.meeting.mediaList.stopPlayingAllMedia()
            // -1 names the whiteboard session.
            Receiver.meeting.setPresenter(-1)
            States.wbTool = WhiteBoardManager.ToolPen
        }
    }

    SeparatorLeftPanel {
        visible: whiteboardButton.visible
    }

    NavigationButton {
        id: homeButton
        locator: "btnLeftBarHome"
        width: parent.width
        text: Strings.home
        defaultImage: Assets.iconHomeDefault
        activeImage: Assets.iconHomeFocus
        active: States.state === States.homeState && !States.mediaPopupOpened
        onClicked: navigationArea.goHome()
    }
}
