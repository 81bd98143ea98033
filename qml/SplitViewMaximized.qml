import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// One grid session filling the panel, with its own output moved here.
Rectangle {
    id: view

    readonly property QtObject maximizedSession: Receiver.meeting.splitView.maximizedSession
    property string sessionName: ""
    property string sessionUid: ""
    readonly property bool screenOn: maximizedSession !== null && maximizedSession.screenEnabled === true
    readonly property alias presenter: presenter

    onMaximizedSessionChanged: {
        if (maximizedSession) {
            sessionName = maximizedSession.name
            sessionUid = maximizedSession.uid
        }
    }

    objectName: "pnlSplitViewMaximized"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)
    color: Style.splitViewPresenterSlotOnBackground

    SplitViewPresenter {
        id: presenter
        anchors.fill: parent
        visible: view.screenOn
        presenter: view.maximizedSession
    }

    SplitViewPresenterIconName {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: Utils.scale(24)
        visible: view.screenOn
        name: view.sessionName
        uid: view.sessionUid
    }

    SplitViewPresenterMinMaxClose {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Utils.scale(24)
        visible: view.screenOn
        maximize: false
        uid: view.sessionUid
        onMinMaxClicked: Receiver.meeting.setSplitViewMaximizedSession(-1)
    }

    MeetingIdIndicator {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Utils.scale(24)
        visible: view.screenOn
    }

    SessionStats {
        anchors.left: parent.left
        anchors.top: parent.top
        session: view.maximizedSession
    }
}
