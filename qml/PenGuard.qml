import QtQuick 2.15

// Passes a canvas's pen input back to it only where the canvas shows and no
// dialog covers it; a stroke started so ends with its release.
QtObject {
    id: guard

    property Item canvas: null
    property bool stroking: false

    function dialogVisible() {
        return (typeof dialog !== "undefined" && dialog !== null && dialog.visible)
            || (typeof settings !== "undefined" && settings !== null && settings.visible === true)
            || (typeof pinDialog !== "undefined" && pinDialog !== null && pinDialog.visible)
    }

    // Pen points are global; the canvas's rectangle on screen includes its edges.
    function accepts(pos) {
        if (!canvas || !canvas.visible || canvas.width <= 0 || canvas.height <= 0 || canvas.scale <= 0)
            return false
        if (dialogVisible())
            return false
        var origin = canvas.mapToGlobal(0, 0)
        return pos.x >= origin.x && pos.x <= origin.x + canvas.width * canvas.scale
            && pos.y >= origin.y && pos.y <= origin.y + canvas.height * canvas.scale
    }

    property Connections connections: Connections {
        target: guard.canvas
        function onPenPressed(pos) {
            guard.stroking = guard.accepts(pos)
            if (guard.stroking)
                guard.canvas.penPressEvent(pos)
        }
        function onPenMoved(pos) {
            if (guard.stroking && guard.accepts(pos))
                guard.canvas.penMoveEvent(pos)
        }
        function onPenReleased(pos) {
            if (!guard.stroking)
                return
            guard.stroking = false
            guard.canvas.penReleaseEvent(pos)
        }
    }
}
