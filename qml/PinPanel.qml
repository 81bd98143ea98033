import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The lock dialog's PIN pad: a hidden field of at most four digits over the
// digit keys, delete and confirm.
Column {
    id: pad

    property alias text: field.text

    signal pinSubmitted(string pin)

    function clear() { field.text = "" }
    function append(digit) {
        if (field.text.length < 4)
            field.text += digit
    }
    function removeLast() { field.text = field.text.slice(0, -1) }

    objectName: "pnlPinPanel"
    width: Utils.scale(250)
    height: Utils.scale(380)
    spacing: Utils.scale(5)

    TextField {
        id: field
        objectName: "fldPinPanel"
        // The name alone: the PIN never reaches the accessibility tree.
        Accessible.role: Locator.role(Accessible.EditableText)
        Accessible.name: Locator.name(objectName)
        Accessible.passwordEdit: true
        width: parent.width
        height: Utils.scale(40)
        echoMode: TextInput.Password
        horizontalAlignment: TextInput.AlignHCenter
        color: Style.dark
        font.family: Style.fontBold.name
        font.pixelSize: Utils.scaleFont(18)
        maximumLength: 4
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
        selectByMouse: true
        validator: RegularExpressionValidator { regularExpression: /[0-9]{4}/ }
        background: Rectangle {
            color: Style.white
        }
    }

    Grid {
        columns: 3
        rows: 4
        spacing: Utils.scale(5)

        Repeater {
            model: ["1", "2", "3", "4", "5", "6", "7", "8", "9"]
            DigitButton {
                locator: "btnPinPanel" + modelData
                text: modelData
                onClicked: pad.append(modelData)
            }
        }
        DigitButton {
            locator: "btnPinPanelDelete"
            buttonImg: Assets.iconDeleteFocus
            onClicked: pad.removeLast()
        }
        DigitButton {
            locator: "btnPinPanel0"
            text: "0"
            onClicked: pad.append("0")
        }
        DigitButton {
            locator: "btnPinPanelConfirm"
            buttonImg: Assets.iconCheckFocus
            enabled: field.text.length === 4
            enabledColor: Style.primary
            hoverColor: Style.primaryButtonHoverColor
            pressedColor: Style.primaryButtonPressedColor
            onClicked: pad.pinSubmitted(field.text)
        }
    }
}
