import QtQuick 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// Waiting while a meeting is created or the application closes.
Item {
    id: loading

    property string text: ""

    Spinner {
        locator: "spnCreatingSession"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: label.top
        anchors.bottomMargin: Utils.scale(24)
    }

    Text {
        id: label
        anchors.centerIn: parent
        width: parent.width
        text: loading.text
        color: Style.white
        font.family: Style.fontExtraBold.name
        font.weight: Font.ExtraBold
        font.pixelSize: Utils.scaleFont(28)
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Locator.role(Accessible.StaticText)
        Accessible.name: Locator.textName("txtCreatingSession", text)
    }
}
