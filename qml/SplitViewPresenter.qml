import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// One grid session's picture: that session's own screen output, adopted
// into this view's stack; never a second output.
Item {
    id: view

    property QtObject presenter: null
    readonly property alias screenOutputHolder: holder
    readonly property Item currentScreenOutput: holder.currentIndex >= 0 && holder.currentIndex < holder.children.length
                                                ? holder.children[holder.currentIndex] : null

    function showSurface() {
        if (!presenter)
            return
        var item = typeof presenter.getSurfaceItem === "function" ? presenter.getSurfaceItem() : null
        var output = item ? item.parent : null
        if (output && output.parent !== holder) {
            output.parent = holder
            // The presenter view's stack sizes its outputs itself and takes
            // their anchors away: here an output fills the stack by its own.
            output.anchors.fill = holder
        }
        showCurrent()
    }

    // The shown output is the presenter's, or the first without one.
    function showCurrent() {
        var uid = presenter ? presenter.uid : ""
        var children = holder.children
        var index = 0
        for (var i = 0; i < children.length; ++i) {
            if (uid !== "" && children[i].uid === uid)
                index = i
        }
        holder.currentIndex = index
        for (var j = 0; j < children.length; ++j)
            children[j].visible = j === index
    }

    function removeOutput(uid) {
        var children = holder.children
        for (var i = 0; i < children.length; ++i) {
            if (children[i].uid !== uid)
                continue
            var output = children[i]
            output.parent = null
            output.destroy()
            showCurrent()
            return
        }
    }

    onPresenterChanged: {
        showSurface()
        if (!presenter)
            showCurrent()
        if (fps.item)
            fps.item.resetStats()
    }

    Connections {
        target: view.presenter
        ignoreUnknownSignals: true
        function onSurfaceItemChanged() { view.showSurface() }
    }

    Connections {
        target: Receiver.meeting
        function onSessionRemoved(uid) { view.removeOutput(uid) }
    }

    // One output shown at a time; the outputs fill it by their own anchors.
    Item {
        id: holder
        objectName: "splitViewScreenOutputHolder"
        anchors.fill: parent
        property int currentIndex: 0
        onChildrenChanged: view.showCurrent()
    }

    // Made with its session, so it never stands without one to measure.
    Loader {
        id: fps
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        active: view.presenter !== null
        sourceComponent: FpsIndicator {
            videoOutput: view.presenter
        }
    }
}
