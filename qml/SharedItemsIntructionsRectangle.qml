import QtQuick 2.15
import Screen 1.0
import "."

// One numbered step of the empty page's instructions.
Row {
    id: box

    property string number: ""
    property string message: ""

    width: Utils.scale(440)
    height: messageText.height + Utils.scale(36)

    Rectangle {
        width: Utils.scale(40)
        height: parent.height
        color: Style.dark
        Text {
            objectName: "txtSharedItemsStepNumber"
            anchors.horizontalCenter: parent.horizontalCenter
            y: Utils.scale(18)
            text: box.number
            color: Style.white
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
        }
    }
    Rectangle {
        width: Utils.scale(400)
        height: parent.height
        color: Style.sharedItemsInstructionsBackgroundColor
        Text {
            id: messageText
            x: Utils.scale(20)
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(360)
            wrapMode: Text.WordWrap
            text: box.message
            color: Style.white
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
        }
    }
}
