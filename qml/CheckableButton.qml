import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// A settings choice with a check mark while selected.
Button {
    id: button

    property string locator: ""
    property bool selected: false
    property url source: Assets.iconCheckPrimary
    property real buttonHeight: Utils.scale(Style.settingsCheckableButtonHeight)

    implicitWidth: Utils.scale(Style.settingsContentElementWidth)
    implicitHeight: buttonHeight
    padding: 0
    hoverEnabled: !Utils.touchScreen()
    opacity: enabled ? 1 : Style.opacity5

    objectName: locator
    Accessible.role: Locator.role(Accessible.CheckBox)
    Accessible.name: Locator.name(locator)
    Accessible.checked: selected

    background: Rectangle {
        // Selected, hovered and default share the section bar's colour; pressed is primary.
        color: button.enabled && button.down ? Style.primary : Style.settingsSectionBarEnabledBackgroundColor
    }

    contentItem: Row {
        Item {
            width: Utils.scale(24)
            height: parent.height
            Image {
                anchors.centerIn: parent
                visible: button.selected
                width: Utils.scale(Style.iconWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: button.source
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, button.width - Utils.scale(42))
            text: button.text
            color: Style.white
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(20)
            elide: Text.ElideRight
        }
    }
}
