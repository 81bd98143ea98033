import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// Maximize (or restore) and close, over a grid picture.
Rectangle {
    id: bar

    property bool maximize: true
    property string uid: ""

    signal minMaxClicked()

    width: Utils.scale(96)
    height: Utils.scale(48)
    color: Style.splitViewOverElementBackground

    Row {
        anchors.centerIn: parent
        spacing: Utils.scale(24)

        IconButton {
            id: minMax
            locator: "SplitViewPresenterMinMax"
            anchors.verticalCenter: parent.verticalCenter
            defaultImage: bar.maximize ? Assets.iconFullScreenDefault : Assets.iconCollapseDefault
            hoverImage: bar.maximize ? Assets.iconFullScreenFocus : Assets.iconCollapseFocus
            focusPolicy: Qt.NoFocus
            onClicked: bar.minMaxClicked()
        }
        IconButton {
            locator: "SplitViewPresenterClose"
            anchors.verticalCenter: parent.verticalCenter
            defaultImage: Assets.iconWebCancelDefault
            hoverImage: Assets.iconWebCancelFocus
            focusPolicy: Qt.NoFocus
            onClicked: Receiver.meeting.removeSplitView(bar.uid)
        }
    }
}
