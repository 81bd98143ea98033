import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// One settings page: the back button on secondary pages, the title over the
// content pane, and the info pane beside it.
Item {
    id: page

    property string title: ""
    property string backButtonText: ""
    property bool backButtonVisible: false
    property real topMarginInfo: 0
    property Item contentItem: null
    property Item infoItem: null

    signal backButtonClicked()

    Column {
        id: column
        anchors.fill: parent
        anchors.topMargin: Utils.scale(30)
        anchors.bottomMargin: Utils.scale(40)
        anchors.leftMargin: Utils.scale(40)
        anchors.rightMargin: Utils.scale(40)
        spacing: Utils.scale(30)

        BackSettingsButton {
            id: backButton
            locator: "btnSettingsBack"
            visible: page.backButtonVisible
            text: page.backButtonText
            onClicked: {
                States.settingsSecondaryState = States.settingsSecondaryNone
                page.backButtonClicked()
            }
        }

        Row {
            id: panes
            width: parent.width
            height: parent.height - (backButton.visible ? backButton.height + column.spacing : 0)
            spacing: Utils.scale(40)

            Column {
                id: contentColumn
                width: Utils.scale(Style.settingsContentElementWidth)
                height: parent.height
                spacing: Utils.scale(30)

                Text {
                    id: titleText
                    objectName: "txtSettingsPageTitle"
                    text: page.title
                    color: page.enabled ? Style.white : Style.grey
                    font.family: Style.fontBold.name
                    font.pixelSize: Utils.scaleFont(page.backButtonVisible ? 22 : 24)
                    Accessible.role: Locator.role(Accessible.Heading)
                    Accessible.name: Locator.textName(objectName, text)
                }

                Pane {
                    id: contentPane
                    width: parent.width
                    height: parent.height - titleText.height - parent.spacing
                    padding: 0
                    background: null
                    contentItem: page.contentItem
                }
            }

            Pane {
                id: infoPane
                width: parent.width - contentColumn.width - parent.spacing
                height: parent.height
                padding: 0
                topPadding: page.backButtonVisible ? page.topMarginInfo : page.topMarginInfo + contentPane.y
                background: null
                contentItem: page.infoItem !== null ? page.infoItem : emptyInfo
                Item {
                    id: emptyInfo
                }
            }
        }
    }
}
