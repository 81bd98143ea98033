import QtQuick 2.15
import Mediaflux 1.0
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

    // The presenter's picture: one surface per added session, shown while its session presents.
    Item {
        id: surfaceOutputList
        anchors.fill: parent
        visible: States.state === States.presenterState
    }

    CollapseButton {
        visible: States.state === States.presenterState || States.state === States.whiteBoardState
    }

    Component {
        id: screenOutput
        QVQTSurfaceItem {
            property string uid
            property var session: null
            property bool makePresenter: false
            anchors.fill: parent
            visible: session !== null && Receiver.meeting.presenter === session
            onNativeSurfaceChanged: {
                if (!session)
                    return
                session.setSurfaceItem(this)
                if (makePresenter) {
                    Receiver.meeting.mediaList.stopPlayingAllMedia()
                    Receiver.meeting.setPresenter(session)
                }
            }
        }
    }

    Connections {
        target: Receiver.meeting
        function onSessionAdded(session, uid, makePresenter) {
            if (uid === "")
                return
            if (makePresenter)
                Receiver.floatingWindow.moveToFront()
            screenOutput.createObject(surfaceOutputList, {
                uid: uid, session: session, makePresenter: makePresenter, source: session.getSource("screen")
            })
        }
        // The presenter draws on its own output, whichever kind of session it is.
        function onPresenterChanged() {
            var presenter = Receiver.meeting.presenter
            if (!presenter)
                return
            for (var i = 0; i < surfaceOutputList.children.length; ++i) {
                var output = surfaceOutputList.children[i]
                if (output.session === presenter) {
                    presenter.setSurfaceItem(output)
                    return
                }
            }
        }
        function onSessionRemoved(uid) {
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
    }
}
