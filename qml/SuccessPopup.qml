import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// A short confirmation that closes itself.
Popup {
    id: popup

    property string title: ""
    property string subtitle: ""

    readonly property int shownDuration: 2000

    function show(newTitle, newSubtitle) {
        if (visible) {
            console.log("SuccessPopup already opened", newTitle)
            return
        }
        title = newTitle
        subtitle = newSubtitle === undefined || newSubtitle === null ? "" : newSubtitle
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    width: Utils.scale(340)
    height: Utils.scale(195)
    padding: 0

    objectName: "pnlSuccessPopup"

    onOpened: closing.start()
    onClosed: closing.stop()

    Timer {
        id: closing
        interval: popup.shownDuration
        onTriggered: popup.close()
    }

    background: Rectangle {
        // A popup is no item; its background carries its locator.
        Accessible.role: Locator.role(Accessible.Dialog)
        Accessible.name: Locator.name("pnlSuccessPopup")
        color: Style.successPopupColor
        radius: Utils.scale(6)
        opacity: Style.opacity9
    }

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: Utils.scale(10)

            Image {
                objectName: "imgSuccessPopupIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Utils.scale(50)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: Assets.successIcon
            }
            Text {
                objectName: "txtSuccessPopupTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: popup.title
                color: Style.primaryButtonDefaultTextColor
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(28)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Text {
                objectName: "txtSuccessPopupSubtitle"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text !== ""
                text: popup.subtitle
                color: Style.primaryButtonDefaultTextColor
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(22)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
        }
    }
}
