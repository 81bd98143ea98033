import QtQuick 2.15
import Screen 1.0
import "."

// The note at the end of every shared-items page: the items go with the session.
Item {
    id: footer

    property string itemsToRemoveString: Strings.sharedItemsDeleteItemsMessage
    property string textLocator: ""
    // Space between the page's content and the icon.
    property real gap: Utils.scale(80)

    implicitHeight: column.y + column.height
    implicitWidth: column.implicitWidth

    Column {
        id: column
        y: footer.gap
        width: parent.width
        spacing: Utils.scale(10)
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Utils.scale(Style.iconExtraLargeWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.iconVideoPlayListDeleteItems
        }
        Text {
            objectName: footer.textLocator
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: footer.itemsToRemoveString
            color: Style.notSelectedTextColor
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(14)
        }
    }
}
