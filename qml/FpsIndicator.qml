import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// Average frame rate and latency of one shown session, over its recent frames.
Rectangle {
    id: indicator

    property QtObject videoOutput: null
    property int frameCount: 0
    property int fpsSum: 0
    property int latencySum: 0
    property bool shown: false

    function resetStats() {
        frameCount = 0
        fpsSum = 0
        latencySum = 0
        color = Style.fpsIndicatorBackgroundColor
    }

    function addFrame(fps, latency) {
        if (!States.fpsIndicators)
            return
        shown = true
        ++frameCount
        fpsSum += fps
        var text = "[ videoOutput FPS: " + (fpsSum / frameCount).toFixed(2)
        // A latency of 0 means the client measured none.
        if (latency !== undefined && latency !== null && latency > 0) {
            latencySum += latency
            text += " Latency:" + (latencySum / frameCount).toFixed(2) + "ms"
        }
        label.text = text + " ]"
        // The averages follow the recent frames.
        if (frameCount > 300)
            resetStats()
    }

    objectName: "pnlFpsIndicator"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)
    visible: States.fpsIndicators && shown
    width: label.implicitWidth + Utils.scale(10)
    height: label.implicitHeight + Utils.scale(6)
    color: Style.fpsIndicatorBackgroundColor

    onVideoOutputChanged: {
        shown = false
        resetStats()
    }

    Component.onCompleted: {
        if (!videoOutput)
            console.error("This component needs that you define the property of videoOutput")
    }

    Connections {
        target: indicator.videoOutput
        enabled: States.fpsIndicators
        ignoreUnknownSignals: true
        function onFrameStats(fps, latency) { indicator.addFrame(Number(fps), Number(latency)) }
    }

    Text {
        id: label
        objectName: "txtFpsIndicator"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: Style.selectedTextColor
        font.family: Style.fontSemiBold.name
        font.pixelSize: Utils.scaleFont(24)
    }
}
