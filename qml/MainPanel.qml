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

    // The presenter's picture: the presenter's own output, borrowed from the
    // home panel while "Presenter" lasts and given back on leaving.
    Item {
        id: presenterDisplay
        objectName: "presenterDisplay"
        anchors.fill: parent
        visible: States.state === States.presenterState

        property Item adopted: null
        property Item adoptedFrom: null
        property QtObject presenter: Receiver.meeting.presenter

        function giveBack() {
            if (adopted)
                adopted.parent = adoptedFrom
            adopted = null
            adoptedFrom = null
        }

        function adopt() {
            var item = States.state === States.presenterState && presenter && typeof presenter.getSurfaceItem === "function"
                ? presenter.getSurfaceItem() : null
            var output = item ? item.parent : null
            if (output === adopted)
                return
            giveBack()
            if (!output)
                return
            adoptedFrom = output.parent
            adopted = output
            output.parent = presenterDisplay
        }

        onPresenterChanged: adopt()

        Connections {
            target: States
            function onStateChanged() { presenterDisplay.adopt() }
        }
        Connections {
            target: presenterDisplay.presenter
            ignoreUnknownSignals: true
            function onSurfaceItemChanged() { presenterDisplay.adopt() }
        }
        // A borrowed output goes with its session.
        Connections {
            target: Receiver.meeting
            function onSessionRemoved(uid) {
                if (presenterDisplay.adopted && presenterDisplay.adopted.uid === uid) {
                    presenterDisplay.adopted.destroy()
                    presenterDisplay.adopted = null
                    presenterDisplay.adoptedFrom = null
                }
            }
        }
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
