import QtQuick 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import "qrc:/qml"

// The shared items panel open beside a left bar's width of the window's
// colour, with the rows a scene gives on the mock media list.
Rectangle {
    id: scene
    color: Style.dark

    property int tab: 0
    // Rows with the roles of the real list.
    property var rows: []
    // [objectName, colour]: a probe 8 pixels inside the item's left edge, halfway down.
    property var probeItems: []
    property var fixedProbes: []
    property var probes: []

    function find(item, name) {
        if (item.objectName === name)
            return item
        var children = item.children
        for (var i = 0; i < children.length; ++i) {
            var found = find(children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item && item.contentItem.parent !== item) {
            var inner = find(item.contentItem, name)
            if (inner)
                return inner
        }
        return null
    }

    function computeProbes() {
        var all = fixedProbes.slice()
        for (var i = 0; i < probeItems.length; ++i) {
            var item = find(panel.contentItem, probeItems[i][0])
            if (!item || !item.visible)
                continue
            var p = item.mapToItem(scene, 8, item.height / 2)
            all.push([Math.round(p.x), Math.round(p.y), probeItems[i][1], 3])
        }
        return all
    }

    Connections {
        target: scene.Window.window
        function onFrameSwapped() { scene.probes = scene.computeProbes() }
    }

    ModalDialog { id: dialog }
    Toast { id: toast }

    Item {
        id: opener
        width: 100
        height: 90
        SharedItemsPanel {
            id: panel
            x: opener.width
            height: scene.height
        }
    }

    Component.onCompleted: {
        Receiver.meeting.id = "0167772165"
        Receiver.meeting.pin = "4321"
        var model = Receiver.meeting.mediaList.filterProxyModel
        model.clear()
        for (var i = 0; i < rows.length; ++i)
            model.append(rows[i])
        Receiver.meeting.mediaList.files.count = rows.length
    }

    // Pop-ups open once the scene stands in its window.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            panel.open()
            panel.selectTab(scene.tab)
        }
    }
}
