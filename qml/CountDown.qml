import QtQuick 2.15

// Seconds left until something happens by itself; starts again from
// `timerTime` whenever it becomes visible.
Item {
    id: countDown

    property int timerTime: 30
    property int currentTime: timerTime
    readonly property alias running: timer.running

    signal finished()

    function start() {
        timer.start()
    }

    function stop() {
        timer.stop()
    }

    function restart() {
        currentTime = timerTime
        timer.restart()
    }

    onVisibleChanged: {
        if (visible)
            currentTime = timerTime
    }

    Timer {
        id: timer
        interval: 1000
        repeat: true
        onTriggered: {
            countDown.currentTime -= 1
            if (countDown.currentTime <= 0) {
                stop()
                countDown.finished()
            }
        }
    }
}
