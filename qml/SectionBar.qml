import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// A settings row that leads to a page: title, detail and a chevron.
Button {
    id: bar

    property string locator: ""
    property url imgChecked
    property url imgCheckedFocus: imgChecked
    property string textTitle: ""
    property string textDetail: ""

    readonly property color textColor: enabled ? Style.white : Style.grey

    implicitWidth: Utils.scale(Style.settingsContentElementWidth)
    implicitHeight: Utils.scale(Style.settingsContentElementHeight)
    topPadding: Utils.scale(16)
    bottomPadding: Utils.scale(16)
    leftPadding: Utils.scale(20)
    rightPadding: Utils.scale(40)
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.Button)
    Accessible.name: Locator.name(locator)

    background: Rectangle {
        color: !bar.enabled ? Style.settingsSectionBarDisabledBackgroundColor
                            : bar.down ? Style.settingsSectionBarPressedBackgroundColor
                                          : bar.hovered ? Style.settingsSectionBarHoveredBackgroundColor
                                                        : Style.settingsSectionBarEnabledBackgroundColor
    }

    contentItem: Row {
        spacing: Utils.scale(10)
        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.imgChecked.toString() !== ""
            width: Utils.scale(Style.iconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: bar.enabled && bar.down ? bar.imgCheckedFocus : bar.imgChecked
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: bar.textTitle
            color: bar.textColor
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(20)
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: Utils.scale(20)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Utils.scale(10)
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: bar.textDetail
            color: bar.textColor
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
            horizontalAlignment: Text.AlignRight
        }
        // Hidden while disabled, keeping its place.
        Image {
            anchors.verticalCenter: parent.verticalCenter
            opacity: bar.enabled ? 1 : 0
            width: Utils.scale(Style.iconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.iconChevronRightDefault
        }
    }
}
