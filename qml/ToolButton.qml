import QtQuick 2.15
import Screen 1.0
import "."

NavigationButton {
    implicitHeight: Utils.scale(75)
    showBar: false
}
