import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// A settings row with a choice list; the items are texts of the "Strings" context.
ComboBox {
    id: control

    property string locator: ""
    property string sectionTitle: ""
    property alias comboBoxModel: control.model

    implicitWidth: Utils.scale(Style.settingsContentElementWidth)
    topPadding: Utils.scale(16)
    bottomPadding: Utils.scale(16)
    leftPadding: Utils.scale(20)
    rightPadding: Utils.scale(40)
    hoverEnabled: !Utils.touchScreen()
    indicator: null

    objectName: locator
    Accessible.role: Locator.role(Accessible.ComboBox)
    Accessible.name: Locator.name(locator)

    readonly property color textColor: enabled ? Style.white : Style.greyLight1

    // The choices are the untranslated texts of the Strings singleton.
    function translated(source) {
        return qsTranslate("Strings", source)
    }

    background: Rectangle {
        color: !control.enabled ? Style.settingsSectionBarDisabledBackgroundColor
                                : control.popup.visible ? Style.settingsSectionBarPressedBackgroundColor
                                                        : control.hovered ? Style.settingsSectionBarHoveredBackgroundColor
                                                                          : Style.settingsSectionBarEnabledBackgroundColor
    }

    contentItem: Item {
        implicitHeight: Math.max(title.implicitHeight, choice.implicitHeight)
        Text {
            id: title
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width * 0.65)
            text: control.sectionTitle
            color: control.textColor
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(20)
            wrapMode: Text.Wrap
        }
        Text {
            id: choice
            anchors.left: title.right
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: control.translated(control.displayText)
            color: control.textColor
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
        }
    }

    delegate: ItemDelegate {
        id: item
        width: control.width
        height: Utils.scale(60)
        padding: 0
        hoverEnabled: control.hoverEnabled
        highlighted: control.highlightedIndex === index
        readonly property bool current: control.currentIndex === index

        objectName: control.locator + "Item" + index

        background: Rectangle {
            color: item.pressed ? Style.settingsComboBoxPressedBackgroundColor
                                : item.highlighted || item.hovered ? Style.settingsComboBoxHoveredBackgroundColor
                                                                   : Style.settingsComboBoxDefaultBackgroundColor
            Rectangle {
                visible: index > 0
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: Utils.scale(10)
                anchors.rightMargin: Utils.scale(10)
                height: Utils.scale(1)
                color: Style.greyLight1
            }
        }

        contentItem: Item {
            Image {
                id: check
                objectName: "imgCheck"
                visible: item.current
                anchors.left: parent.left
                anchors.leftMargin: Utils.scale(20)
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(Style.iconWidth)
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                source: Assets.iconCheckPrimary
            }
            Text {
                // After the check's place, with or without the check, so the texts line up.
                anchors.left: parent.left
                anchors.leftMargin: Utils.scale(59)
                anchors.right: parent.right
                anchors.rightMargin: Utils.scale(20)
                anchors.verticalCenter: parent.verticalCenter
                text: control.translated(control.textAt(index))
                color: Style.dark
                font.family: Style.fontBold.name
                font.pixelSize: Utils.scaleFont(18)
                elide: Text.ElideRight
            }
        }
    }

    popup: Popup {
        y: control.height
        width: control.width
        implicitHeight: contentItem.implicitHeight
        padding: 0

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // Items exist only while the list is open.
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            border.color: Style.white
            radius: Utils.scale(1)
        }
    }
}
