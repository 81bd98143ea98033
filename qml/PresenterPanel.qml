import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The view of "Presenter": the bar, the presenter's picture or the notice that
// its screen is off, the camera box and the meeting identifier.
Rectangle {
    id: presenterPanel

    property QtObject presenter: Receiver.meeting.presenter
    readonly property alias presenterView: presenterView
    readonly property alias camera: camera
    readonly property bool screenOn: presenter !== null && presenter.screenEnabled === true

    function presenterName() { return presenter ? String(presenter.name) : "" }

    function showToast(message, name) { toast.showNamed(message, name) }

    color: Style.presenterPanelBackgroundColor
    objectName: "pnlPresenter"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    onPresenterChanged: camera.source = null

    Connections {
        target: presenterPanel.presenter
        ignoreUnknownSignals: true
        function onRemoteTrackAdded(id) {
            if (id === "camera")
                camera.source = presenterPanel.presenter.getSource("camera")
        }
        function onRemoteTrackRemoved(id) {
            if (id === "camera")
                camera.source = null
        }
    }

    Connections {
        target: Receiver.meeting
        function onInvitationToPresentDeclined() {
            presenterPanel.showToast(Strings.moderatorModeInvitationDeclined, presenterPanel.presenterName())
        }
        function onPresentRequestRejected(name) { presenterPanel.showToast(Strings.moderatorModePresenterOldClient, name) }
        function onDataChannelRequestRejected(name) {
            presenterPanel.showToast(Strings.moderatorModeAnnotationsOldClient, name)
        }
    }

    Connections {
        target: States
        function onPresenterCapture() {
            // An item of no size has no picture to give.
            if (presenterView.width <= 0 || presenterView.height <= 0) {
                console.warn("[Screenshot] Nothing to capture")
                return
            }
            presenterView.grabToImage(function(result) { States.saveScreenshotToFile(result) })
        }
    }

    Column {
        anchors.fill: parent

        TopPanel {
            id: topPanel
            width: parent.width
            height: Utils.scale(47)
            visible: !States.fullScreen
            presenter: presenterPanel.presenter
        }

        Item {
            id: pictureArea
            width: parent.width
            height: parent.height - (topPanel.visible ? topPanel.height : 0)

            PresenterInactive {
                anchors.fill: parent
                visible: presenterPanel.presenter !== null && !presenterPanel.screenOn
                presenter: presenterPanel.presenter
            }

            Presenter {
                id: presenterView
                anchors.fill: parent
                visible: presenterPanel.screenOn
                presenter: presenterPanel.presenter
            }

            Column {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: Utils.scale(24)
                anchors.bottomMargin: Utils.scale(48)
                spacing: Utils.scale(20)

                WebCam {
                    id: camera
                    objectName: "pnlPresenterCamera"
                    anchors.right: parent.right
                    width: Utils.scale(170)
                    height: Utils.scale(120)
                    visible: presenterPanel.presenter !== null && presenterPanel.presenter.camEnabled === true
                }

                MeetingIdIndicator {
                    anchors.right: parent.right
                    visible: States.showMeetingID && States.fullScreen
                }
            }
        }
    }
}
