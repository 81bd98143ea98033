import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The labelled text input of the settings pages.
Item {
    id: item

    property string locator: ""
    property string title: ""
    property string subtitle: ""
    property FontLoader fontFamilyTitle: Style.fontSemiBold
    property FontLoader fontFamilySubtitle: Style.fontSemiBold
    property int pixelSizeTitle: 16
    property int pixelSizeSubtitle: 16
    property int spacingTitle: 5
    property alias text: field.text
    property alias placeHolderText: field.placeholderText
    property alias maximumLength: field.maximumLength
    property int heightTextField: 40
    property FontLoader fontFamilyTextField: Style.fontBold
    property int pixelSizeTextField: 16
    property bool centreTextFieldContent: false
    property alias validator: field.validator
    readonly property alias acceptableInput: field.acceptableInput
    property alias echoMode: field.echoMode
    readonly property alias field: field

    implicitWidth: Utils.scale(240)
    height: field.height + titleText.height + Utils.scale(spacingTitle)
            + (subtitleText.visible ? subtitleText.height + Utils.scale(spacingTitle) : 0)

    Column {
        width: parent.width
        spacing: Utils.scale(item.spacingTitle)

        Text {
            id: titleText
            width: parent.width
            visible: text !== ""
            text: item.title
            wrapMode: Text.WordWrap
            color: item.enabled ? Style.white : Style.grey
            font.family: item.fontFamilyTitle.name
            font.pixelSize: Utils.scaleFont(item.pixelSizeTitle)
        }
        Text {
            id: subtitleText
            width: parent.width
            visible: text !== ""
            text: item.subtitle
            wrapMode: Text.WordWrap
            color: item.enabled ? Style.white : Style.grey
            font.family: item.fontFamilySubtitle.name
            font.pixelSize: Utils.scaleFont(item.pixelSizeSubtitle)
        }
        TextField {
            id: field
            objectName: item.locator
            // A password's value never reaches the accessible name.
            Accessible.role: Locator.role(Accessible.EditableText)
            Accessible.name: echoMode === TextInput.Normal ? Locator.textName(item.locator, text) : Locator.name(item.locator)
            Accessible.passwordEdit: echoMode !== TextInput.Normal
            width: parent.width
            height: Utils.scale(item.heightTextField)
            color: item.enabled ? Style.dark : Style.grey
            font.family: item.fontFamilyTextField.name
            font.pixelSize: Utils.scaleFont(item.pixelSizeTextField)
            horizontalAlignment: item.centreTextFieldContent ? TextInput.AlignHCenter : TextInput.AlignLeft
            inputMethodHints: Qt.ImhNoPredictiveText
            selectByMouse: true
            activeFocusOnTab: !dialog.visible
            background: Rectangle {
                color: item.enabled ? Style.settingsTextFieldDefaultBackgroundColor : Style.settingsTextFieldDisabledBackgroundColor
                border.width: Utils.scale(1)
                border.color: field.activeFocus ? Style.primary : Style.transparent
            }
        }
    }
}
