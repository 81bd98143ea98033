import QtQuick 2.15
import Screen 1.0
import "."

// An image and a wrapping text side by side on a rounded plate.
Rectangle {
    id: container

    property alias text: label.text
    property alias textColor: label.color
    property alias size: label.font.pixelSize
    property alias family: label.font.family
    property alias weight: label.font.weight
    property alias image: picture.source
    property real imageWidth: Utils.scale(Style.iconWidth)
    property real maximumWidth: Utils.scale(500)
    property real padding: Utils.scale(4)
    readonly property real spacing: Utils.scale(8)

    implicitWidth: content.implicitWidth + 2 * padding
    implicitHeight: content.implicitHeight + 2 * padding
    radius: Utils.scale(4)

    Row {
        id: content
        x: container.padding
        y: container.padding
        spacing: container.spacing

        Image {
            id: picture
            anchors.verticalCenter: parent.verticalCenter
            width: container.imageWidth
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, container.maximumWidth - container.imageWidth - 2 * container.padding)
            wrapMode: Text.Wrap
            color: Style.white
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(14)
        }
    }
}
