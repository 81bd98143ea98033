import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0

// Start-up: the logo for two seconds, then the update offer or the first meeting.
Item {
    id: splash

    Image {
        anchors.centerIn: parent
        source: Assets.splashLogo
        width: Utils.scale(Style.splashLogoWidth)
        sourceSize.width: width
        fillMode: Image.PreserveAspectFit
    }

    Image {
        visible: Receiver.settings.customLogo !== ""
        source: visible ? Receiver.settings.customLogo : ""
        anchors.right: parent.right
        anchors.rightMargin: Utils.scale(150)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Utils.scale(80)
        width: Utils.scale(Style.splashLogoWidth)
        sourceSize.width: width
        fillMode: Image.PreserveAspectFit
    }

    Timer {
        id: timer
        interval: 2000
        onTriggered: {
            if (Receiver.version.updateAvailable) {
                States.initUpdate = true
                States.state = States.updateState
            } else {
                Receiver.resetMeeting()
            }
        }
    }

    onVisibleChanged: {
        if (visible)
            timer.restart()
    }
    Component.onCompleted: {
        if (visible)
            timer.restart()
    }
}
