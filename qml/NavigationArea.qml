import QtQuick 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import Screen 1.0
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
        id: sharedItemsButton
        locator: "btnLeftBarSharedItems"
        width: parent.width
        visible: !Receiver.settings.lobbyMode
        enabled: Receiver.system.online
        text: Strings.sharedItems
        defaultImage: Assets.iconSharedItemsDefault
        activeImage: Assets.iconSharedItemsFocus
        disableImage: Assets.iconSharedItemsInactive
        active: sharedItemsPanel.opened
        onClicked: {
            if (sharedItemsPanel.opened) {
                sharedItemsPanel.close()
                return
            }
            var window = sharedItemsButton.Window.window
            sharedItemsPanel.y = -navigationArea.mapToItem(null, 0, 0).y
            sharedItemsPanel.height = window ? window.height : Utils.scale(1080)
            sharedItemsPanel.open()
        }
    }

    // Its parent is the opener's column: a press on the button is no press outside.
    SharedItemsPanel {
        id: sharedItemsPanel
        x: navigationArea.width
    }

    SeparatorLeftPanel {
        visible: sharedItemsButton.visible
        width: parent.width
    }

    // A presenter or a played item takes the screen: the list gets out of its way.
    Connections {
        target: Receiver.meeting
        function onPresenterChanged() { sharedItemsPanel.close() }
        function onPlayWebItem(mediaId, url) {
            if (url !== "")
                sharedItemsPanel.close()
        }
        function onPlayVideoItem(mediaId, url, name, owner, ownerId) {
            if (url !== "")
                sharedItemsPanel.close()
        }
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
