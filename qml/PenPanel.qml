import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The pen's colours, right of the pen button.
Popup {
    id: penPanel

    property Item opener: null

    readonly property var colours: [
        {locator: "iBtnColorBlack", colour: States.penBlack, focus: Assets.iconPenColorBlackFocus,
         normal: Assets.iconPenColorBlackDefault},
        {locator: "iBtnColorRed", colour: States.penRed, focus: Assets.iconPenColorRedFocus,
         normal: Assets.iconPenColorRedDefault},
        {locator: "iBtnColorBlue", colour: States.penBlue, focus: Assets.iconPenColorBlueFocus,
         normal: Assets.iconPenColorBlueDefault},
        {locator: "iBtnColorGreen", colour: States.penGreen, focus: Assets.iconPenColorGreenFocus,
         normal: Assets.iconPenColorGreenDefault},
        {locator: "iBtnColorYellow", colour: States.penYellow, focus: Assets.iconPenColorYellowFocus,
         normal: Assets.iconPenColorYellowDefault}
    ]

    width: Utils.scale(Style.sliderBackgroundWidth)
    height: Utils.scale(Style.sliderBackgroundHeight)
    padding: 0
    x: opener ? opener.width : 0
    y: opener ? Math.round((opener.height - height) / 2) : 0
    closePolicy: Popup.CloseOnPressOutsideParent

    objectName: "pnlPenColours"

    background: Image {
        Accessible.role: Locator.role(Accessible.Pane)
        Accessible.name: Locator.name("pnlPenColours")
        source: Assets.selectorBackground
        sourceSize.width: width
        sourceSize.height: height
    }

    contentItem: Item {
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            topPadding: Utils.scale(12)
            bottomPadding: Utils.scale(12)
            spacing: Utils.scale(8)

            Repeater {
                model: penPanel.colours
                IconButton {
                    locator: modelData.locator
                    anchors.horizontalCenter: parent.horizontalCenter
                    defaultImage: Qt.colorEqual(States.wbColor, modelData.colour) ? modelData.focus : modelData.normal
                    onClicked: States.wbColor = modelData.colour
                }
            }
        }
    }
}
