import QtQuick 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The settings window's column of tabs, with the lock button at its foot. The
// current row and `States.settingsState` follow each other.
Rectangle {
    id: tab

    property alias currentIndex: list.currentIndex
    property alias model: list.model
    readonly property alias lockButton: lockButton

    signal lockDialogRequested()

    objectName: "pnlSettingsTab"
    Accessible.role: Locator.role(Accessible.PageTabList)
    Accessible.name: Locator.name(objectName)

    width: Utils.scale(296)
    color: Style.settingsTabBackgroundColor

    SettingsTabModel {
        id: tabModel
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.topMargin: Utils.scale(30)
        model: tabModel
        spacing: Utils.scale(10)
        interactive: false
        currentIndex: 0
        onCurrentIndexChanged: {
            if (currentIndex >= 0 && currentIndex < tabModel.count)
                States.settingsState = tabModel.get(currentIndex).state
        }
        delegate: SettingsTabDelegate {
            width: ListView.view.width
            current: ListView.isCurrentItem
            iconNormal: model.tabIconNormal
            iconSelected: model.tabIconSelected
            title: model.tabTitle
            alert: model.showAlert
            tabState: model.state
            onClicked: list.currentIndex = index
        }
        footerPositioning: ListView.OverlayFooter
        footer: Item {
            width: ListView.view.width
            height: lockButton.visible ? lockButton.height : 0
            z: 2
        }
    }

    // Drawn over the bottom of the list.
    LockSettingsButton {
        id: lockButton
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        onLockDialogRequested: tab.lockDialogRequested()
    }

    // A page chosen elsewhere (a link, the home panel) selects its tab.
    Connections {
        target: States
        function onSettingsStateChanged() {
            var index = tabModel.indexOfState(States.settingsState)
            if (index >= 0 && index !== list.currentIndex)
                list.currentIndex = index
        }
    }
}
