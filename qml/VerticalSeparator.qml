import QtQuick 2.15
import Screen 1.0
import "."

Rectangle {
    implicitWidth: Utils.scale(1)
    implicitHeight: Utils.scale(30)
    color: Style.separatorBarColor
}
