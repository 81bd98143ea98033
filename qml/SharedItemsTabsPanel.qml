import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The shared-items panel once something is shared: the tabs and the current one's page.
Item {
    id: tabs

    property var panel: null
    readonly property var filterModel: Receiver.meeting ? Receiver.meeting.mediaList.filterProxyModel : null

    Column {
        id: head
        width: parent.width
        spacing: Utils.scale(30)

        Text {
            objectName: "txtSharedItemsSubtitle"
            width: Math.min(implicitWidth, Utils.scale(474))
            wrapMode: Text.WordWrap
            text: Strings.sharedItemsMessage
            color: Style.white
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }

        Item {
            width: parent.width
            height: addButton.height
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Utils.scale(24)
                Repeater {
                    model: [
                        { locator: "lnkSharedItemsVideos", title: Strings.sharedItemsVideosTabTitle },
                        { locator: "lnkSharedItemsLinks", title: Strings.sharedItemsLinksTabTitle },
                        { locator: "lnkSharedItemsOther", title: Strings.sharedItemsOtherTabTitle }
                    ]
                    delegate: Item {
                        readonly property bool current: tabs.panel && tabs.panel.currentTab === index
                        objectName: modelData.locator
                        width: label.implicitWidth
                        height: label.implicitHeight + Utils.scale(8)
                        Accessible.role: Locator.role(Accessible.Link)
                        Accessible.name: Locator.name(objectName)
                        Text {
                            id: label
                            text: modelData.title
                            color: parent.current ? Style.selectedTextColor : Style.notSelectedTextColor
                            font.family: Style.fontRegular.name
                            font.pixelSize: Utils.scaleFont(18)
                        }
                        Rectangle {
                            visible: parent.current
                            anchors.bottom: parent.bottom
                            width: label.width
                            height: Utils.scale(3)
                            color: Style.primaryButtonDefaultColor
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: tabs.panel.selectTab(index)
                        }
                    }
                }
            }
            PrimaryButton {
                id: addButton
                locator: "sharedItemsTabsAddItem"
                anchors.right: parent.right
                width: tabs.panel ? tabs.panel.width / 3 : Utils.scale(180)
                fitToText: false
                text: Strings.sharedItemsTabsAddItemBtn
                onClicked: tabs.panel.browse()
            }
        }
    }

    Item {
        anchors.top: head.bottom
        anchors.topMargin: Utils.scale(40)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        SharedItemsTabPage {
            anchors.fill: parent
            visible: tabs.panel && tabs.panel.currentTab === 0
            panel: tabs.panel
            name: "Videos"
            model: tabs.filterModel
            emptyIcon: Assets.iconSharedVideosListEmpty
            emptyIconTop: 80
            emptyTitle: Strings.sharedItemsVideoListNoVideosSharedTitle
            emptySubtitle: Strings.sharedItemsVideoListNoVideosSharedSubtitle
            rowDelegate: VideoPlayListDelegate { panel: tabs.panel }
        }
        SharedItemsTabPage {
            anchors.fill: parent
            visible: tabs.panel && tabs.panel.currentTab === 1
            panel: tabs.panel
            name: "Links"
            model: tabs.filterModel
            emptyIcon: Assets.iconSharedLinksListEmpty
            emptyIconTop: 79
            browsable: false
            emptyTitle: Strings.sharedItemsLinksListNoLinksSharedTitle
            emptySubtitle: Strings.sharedItemsLinksListNoLinksSharedSubtitle
            rowDelegate: SharedItemsLinksDelegate { panel: tabs.panel }
        }
        SharedItemsTabPage {
            anchors.fill: parent
            visible: tabs.panel && tabs.panel.currentTab === 2
            panel: tabs.panel
            name: "Others"
            model: tabs.filterModel
            emptyIcon: Assets.iconSharedOthersListEmpty
            emptyIconTop: 79
            emptyTitle: Strings.sharedItemsOthersListNoOthersSharedTitle
            emptySubtitle: Strings.sharedItemsOthersListNoOthersSharedSubtitle
            rowDelegate: SharedItemsOthersDelegate { panel: tabs.panel }
        }
    }
}
