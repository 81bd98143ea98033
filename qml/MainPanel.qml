import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0

// One view per state, stacked; the one of the current state shows.
Item {
    id: mainPanel
    objectName: "mainPanel"
    clip: true

    // The height of a list of attendee rows with 1-unit gaps.
    function calculateAttendeesHeight(numUsers) {
        return (Utils.scale(Style.attendeeListUserHeight) + Utils.scale(1)) * numUsers - Utils.scale(1)
    }

    SplashPanel {
        anchors.fill: parent
        visible: States.state === States.welcomeState
    }

    LoadingPanel {
        anchors.fill: parent
        visible: States.state === States.loadingState
        text: Strings.creatingMeeting
    }

    LoadingPanel {
        anchors.fill: parent
        visible: States.state === States.closingState
        text: Receiver.meeting.isRestartingMeeting ? Strings.creatingMeeting : Strings.closingApplication
    }

    UpdatePanel {
        anchors.fill: parent
        visible: States.state === States.updateState
    }

    HomePanel {
        id: homePanel
        anchors.fill: parent
        visible: States.state === States.homeState
    }

    SplitViewPanel {
        id: splitViewPanel
        anchors.fill: parent
        visible: States.state === States.splitViewInviteState || States.state === States.splitViewForTwoState
                 || States.state === States.splitViewForFourState
    }

    SplitViewMaximized {
        id: splitViewMaximized
        anchors.fill: parent
        visible: States.state === States.splitViewMaximizedState
    }

    PresenterPanel {
        id: presenterPanel
        anchors.fill: parent
        visible: States.state === States.presenterState
    }

    WhiteBoardPanel {
        id: whiteBoardPanel
        anchors.fill: parent
        visible: States.state === States.whiteBoardState
    }

    StatsPanel {
        anchors.left: parent.left
        anchors.top: parent.top
        visible: States.stats && States.state !== States.splitViewForTwoState
                 && States.state !== States.splitViewForFourState && States.state !== States.splitViewMaximizedState
    }

    VideoPanel {
        anchors.fill: parent
        visible: States.state === States.videoPlayerState
    }

    // The web view is made only through its loader, and shows with its holder.
    Item {
        id: webPanelHolder
        objectName: "webPanelHolder"
        anchors.fill: parent
        visible: States.state === States.webBrowserState

        Loader {
            anchors.fill: parent
            source: "WebPanel.qml"
            onLoaded: {
                console.log("WebPanel Loaded!!")
                item.visible = Qt.binding(function() { return webPanelHolder.visible })
            }
        }
    }

    CollapseButton {
        visible: States.state === States.presenterState || States.state === States.whiteBoardState
    }
}
