import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: mainWindow
    visible: true
    visibility: Window.FullScreen
    color: "#101820"
    title: Qt.application.name
}
