import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// One tab of the shared-items panel: its list, or its empty page.
Item {
    id: page

    property var panel: null
    property string name: ""          // "Videos", "Links", "Others"
    property url emptyIcon
    property real emptyIconTop: 80
    property string emptyTitle: ""
    property string emptySubtitle: ""
    property bool browsable: true
    property Component rowDelegate
    property var model: null
    readonly property bool empty: !model || model.numItems === 0

    Flickable {
        anchors.fill: parent
        visible: page.empty
        contentHeight: emptyColumn.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: emptyColumn
            width: parent.width
            Item { width: 1; height: Utils.scale(page.emptyIconTop) }
            Image {
                objectName: "imgSharedItems" + page.name + "Empty"
                anchors.horizontalCenter: parent.horizontalCenter
                fillMode: Image.PreserveAspectFit
                source: page.emptyIcon
                Accessible.role: Locator.role(Accessible.Graphic)
                Accessible.name: Locator.name(objectName)
            }
            Item { width: 1; height: Utils.scale(40) }
            Text {
                objectName: "txtSharedItems" + page.name + "EmptyText1"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: page.emptyTitle
                color: Style.white
                font.family: Style.fontBold.name
                font.pixelSize: Utils.scaleFont(24)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Item { width: 1; height: Utils.scale(10) }
            Text {
                objectName: "txtSharedItems" + page.name + "EmptyText2"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: page.emptySubtitle
                color: Style.notSelectedClearTextColor
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(18)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Item { visible: page.browsable; width: 1; height: Utils.scale(30) }
            PrimaryButton {
                visible: page.browsable
                locator: "btnSharedItems" + page.name + "Browse"
                width: parent.width
                height: Utils.scale(40)
                fitToText: false
                text: Strings.sharedItemsBrowseButtonLabel
                onClicked: page.panel.browse()
            }
            VideoPlayListFooter { width: parent.width }
        }
    }

    ListView {
        id: list
        objectName: "lstSharedItems" + page.name
        anchors.fill: parent
        visible: !page.empty
        model: page.visible && !page.empty ? page.model : null
        spacing: Utils.scale(30)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        delegate: page.rowDelegate
        footer: VideoPlayListFooter { width: list.width - Utils.scale(12) }
        ScrollBar.vertical: ScrollBar {
            objectName: "sbrSharedItems" + page.name
            policy: ScrollBar.AsNeeded
            Accessible.role: Locator.role(Accessible.ScrollBar)
            Accessible.name: Locator.name(objectName)
        }
    }
}
