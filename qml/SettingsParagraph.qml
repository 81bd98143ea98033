import QtQuick 2.15
import Screen 1.0
import "."

// A paragraph of an info column.
Text {
    width: parent ? parent.width : 0
    wrapMode: Text.WordWrap
    color: Style.white
    font.family: Style.fontRegular.name
    font.pixelSize: Utils.scaleFont(15)
}
