import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The position of the local player's media, in milliseconds. A user's move
// seeks; the player's own times move the handle unless it is held, and never
// seek back.
Slider {
    id: slider

    property string locator: ""
    property QtObject player: Receiver.meeting.sessions.localSession ? Receiver.meeting.sessions.localSession.player
                                                                      : null
    // Raised only while a value of the player is applied.
    property bool updating: false

    function applyPlayerValue(milliseconds) {
        updating = true
        value = milliseconds
        updating = false
    }

    from: 0
    to: player ? player.duration / 1000 : 0
    hoverEnabled: !Utils.touchScreen()

    objectName: locator
    Accessible.role: Locator.role(Accessible.Slider)
    Accessible.name: Locator.name(locator)

    onValueChanged: {
        if (!updating && player)
            player.mediaSeek(Math.round(value))
    }

    Connections {
        target: slider.player
        ignoreUnknownSignals: true
        function onTimeChanged(elapsedUs) {
            if (!slider.pressed)
                slider.applyPlayerValue(elapsedUs / 1000)
        }
        function onPlayerStopped() {
            slider.applyPlayerValue(0)
        }
    }

    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + (slider.availableHeight - height) / 2
        implicitWidth: Utils.scale(200)
        implicitHeight: Utils.scale(6)
        width: slider.availableWidth
        height: implicitHeight
        radius: Utils.scale(5)
        color: Style.white

        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: parent.radius
            color: Style.primary
        }
    }

    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + (slider.availableHeight - height) / 2
        implicitWidth: Utils.scale(18)
        implicitHeight: Utils.scale(18)
        radius: width / 2
        color: Style.primary
    }
}
