import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The device-management pairing code with the time left until it expires.
Popup {
    id: pinDialog

    property string code: "####"
    property int timeout: 300
    property string time: "##:##"

    // Minutes unpadded, seconds with two digits; under a minute the seconds alone.
    function formatTime(seconds) {
        var minutes = Math.floor(seconds / 60)
        var rest = seconds % 60
        var twoDigits = (rest < 10 ? "0" : "") + rest
        return minutes > 0 ? minutes + ":" + twoDigits : twoDigits
    }

    // A request while open only replaces code and time; the running count goes on.
    // A code with no second left (or a time-out that is no number) closes the dialog.
    function show(newCode, newTimeout) {
        code = newCode
        timeout = newTimeout > 1 ? newTimeout - 1 : 0
        time = formatTime(timeout)
        if (timeout <= 0) {
            closeDialog()
            return
        }
        if (!visible) {
            countdown.start()
            open()
        }
    }

    function closeDialog() {
        countdown.stop()
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    width: Utils.scale(395)
    height: Utils.scale(250)

    objectName: "pnlBriscaPinDialog"

    onClosed: countdown.stop()

    Timer {
        id: countdown
        interval: 1000
        repeat: true
        onTriggered: {
            pinDialog.timeout -= 1
            if (pinDialog.timeout <= 0)
                pinDialog.closeDialog()
            else
                pinDialog.time = pinDialog.formatTime(pinDialog.timeout)
        }
    }

    background: Rectangle {
        // A popup is no item; its background carries its locator.
        Accessible.role: Locator.role(Accessible.Dialog)
        Accessible.name: Locator.name("pnlBriscaPinDialog")
        color: Style.dark
        opacity: Style.opacity9
        layer.enabled: true
        layer.effect: DropShadow {
            radius: Utils.scale(Style.floatingWindowDropShadowSize)
            samples: 17
            color: Style.dropShadowColor
        }
    }

    contentItem: Item {
        Image {
            objectName: "imgBriscaPinDialogClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: Utils.scale(10)
            anchors.rightMargin: Utils.scale(10)
            width: Utils.scale(Style.iconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.iconCloseDefault
            Accessible.role: Locator.role(Accessible.Button)
            Accessible.name: Locator.name(objectName)

            MouseArea {
                anchors.fill: parent
                onClicked: pinDialog.closeDialog()
            }
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Utils.scale(30)

            Text {
                objectName: "txtBriscaPinDialogTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Strings.briscaRegistrationCodeTitle
                color: Style.white
                font.family: Style.fontBold.name
                font.pixelSize: Utils.scaleFont(30)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Text {
                objectName: "txtBriscaPinDialogCode"
                anchors.horizontalCenter: parent.horizontalCenter
                text: pinDialog.code
                // The code comes from the device-management service: shown as it is, never as markup.
                textFormat: Text.PlainText
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(80)
                font.bold: true
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Text {
                objectName: "txtBriscaPinDialogExpiration"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Strings.briscaCodeExpirationTitle + pinDialog.time
                textFormat: Text.PlainText
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(20)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
        }
    }
}
