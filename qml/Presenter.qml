import QtQuick 2.15
import QtQuick.Layouts 1.15
import Nuvel 1.0
import Input 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The presenter's picture: its own screen output, adopted from the home
// panel, with the annotation canvas exactly over the shared picture and the
// input that goes back to the presenter's device.
Item {
    id: view

    property QtObject presenter: Receiver.meeting.presenter
    property QtObject currentPresenter: null
    property Item currentScreenOutput: null
    readonly property alias screenOutputHolder: screenOutputHolder
    readonly property alias canvas: canvas
    readonly property alias backControlArea: backControl
    readonly property alias keyboardBackControl: keyboardBackControl
    readonly property alias fpsIndicator: fpsIndicator

    readonly property bool hasOutput: currentPresenter !== null && currentScreenOutput !== null
    readonly property size frameSize: hasOutput ? currentScreenOutput.frameSize : Qt.size(0, 0)
    readonly property int frameRotation: hasOutput ? currentScreenOutput.frameRotation : 0
    readonly property bool turned: frameRotation !== 0 && frameRotation !== 180
    readonly property bool nativePresenter: currentPresenter !== null && isNative(currentPresenter)
    readonly property size presenterSize: currentPresenter && currentPresenter.size ? currentPresenter.size
                                                                                    : Qt.size(0, 0)
    readonly property real canvasScale: computeScale(hasOutput, frameSize, turned, nativePresenter, presenterSize,
                                                     hasOutput ? currentScreenOutput.width : 0,
                                                     hasOutput ? currentScreenOutput.height : 0)
    readonly property real canvasWidth: !hasOutput || canvasScale === 0 || frameSize.width <= 0 ? 0
        : nativePresenter ? (turned ? frameSize.height : frameSize.width) : (turned ? presenterSize.height : presenterSize.width)
    readonly property real canvasHeight: !hasOutput || canvasScale === 0 || frameSize.width <= 0 ? 0
        : nativePresenter ? (turned ? frameSize.width : frameSize.height) : (turned ? presenterSize.width : presenterSize.height)

    // Back control: only to the presenter still presenting, and only for
    // presenters that take it while no drawing tool is chosen.
    readonly property bool backControlEnabled: States.wbTool === WhiteBoardManager.ToolNone && currentPresenter !== null
        && currentPresenter === presenter
        && (currentPresenter.touchbackControl === true || currentPresenter.type === Session.SessionTypeDesktop
            || currentPresenter.type === Session.SessionTypeMiracast)

    // What was pressed here and not yet released, with the session it went to.
    property QtObject pressTarget: null
    property int heldButtons: 0
    property point lastPosition: Qt.point(0, 0)
    property var heldKeys: ({})
    property bool inputMethodActive: false

    // Casting senders annotate in frame pixels, clients in their own screen's.
    function isNative(session) {
        return session.type === Session.SessionTypeAirplay || session.type === Session.SessionTypeGoogleCast
            || session.type === Session.SessionTypeMiracast
    }

    function computeScale(has, frame, isTurned, isNative, screen, outputWidth, outputHeight) {
        // No frame yet reads as an invalid size.
        if (!has || frame.width <= 0)
            return 1.0
        var frameWidth = isTurned ? frame.height : frame.width
        var frameHeight = isTurned ? frame.width : frame.height
        var scale = Math.min(outputWidth / frameWidth, outputHeight / frameHeight)
        if (!isNative)
            scale *= Math.min(frame.width / screen.width, frame.height / screen.height)
        // A screen of no size gives no usable scale either.
        return isFinite(scale) ? scale : 0.0
    }

    function resetCanvas() {
        Receiver.meeting.clearWhiteboard()
    }

    function showSurface() {
        var session = currentPresenter
        if (!session)
            return
        var item = typeof session.getSurfaceItem === "function" ? session.getSurfaceItem() : null
        var output = item ? item.parent : null
        if (output) {
            if (output.parent !== screenOutputHolder) {
                // The stack sizes its children itself.
                output.anchors.fill = undefined
                output.parent = screenOutputHolder
            }
            var children = screenOutputHolder.children
            for (var i = 0; i < children.length; ++i) {
                if (children[i] === output)
                    screenOutputHolder.currentIndex = i
            }
            currentScreenOutput = output
        } else if (!Receiver.settings.moderatorMode) {
            // The surface is only made while the application is in front.
            Receiver.floatingWindow.moveToFront()
        }
    }

    function adoptPresenter() {
        releaseHeld()
        if (!presenter) {
            currentPresenter = null
            return
        }
        currentPresenter = presenter
        currentScreenOutput = null
        showSurface()
        fpsIndicator.resetStats()
        if (presenter.type !== Session.SessionTypeWhiteboard && typeof presenter.setWhiteboard === "function")
            presenter.setWhiteboard(canvas)
        // The whiteboard view chooses its own tool.
        if (presenter.type !== Session.SessionTypeWhiteboard)
            States.wbTool = States.presenterTool(presenter)
    }

    function removeOutput(uid) {
        var children = screenOutputHolder.children
        for (var i = 0; i < children.length; ++i) {
            var output = children[i]
            if (output.uid !== uid)
                continue
            var current = screenOutputHolder.currentIndex
            if (output === currentScreenOutput)
                currentScreenOutput = null
            output.parent = null
            output.destroy()
            if (i < current)
                screenOutputHolder.currentIndex = current - 1
            return
        }
    }

    // Releases go to the session that got the press, if it still exists.
    function releaseHeld() {
        var target = pressTarget
        if (target) {
            var buttons = heldButtons
            for (var bit = 1; bit <= buttons; bit <<= 1) {
                if (buttons & bit) {
                    buttons &= ~bit
                    target.sendMouseEvent(true, bit, buttons, 0, false, lastPosition.x, lastPosition.y)
                }
            }
            for (var key in heldKeys)
                sendRelease(target, heldKeys[key])
        }
        heldButtons = 0
        heldKeys = {}
        pressTarget = null
    }

    function clampedX(x) { return Math.max(0, Math.min(Math.round(x), Math.max(0, Math.round(canvasWidth) - 1))) }
    function clampedY(y) { return Math.max(0, Math.min(Math.round(y), Math.max(0, Math.round(canvasHeight) - 1))) }

    function sendMouse(mouse, pressed, released) {
        var target = currentPresenter
        var x = clampedX(mouse.x)
        var y = clampedY(mouse.y)
        if (pressed) {
            if (pressTarget !== target)
                releaseHeld()
            pressTarget = target
            heldButtons |= mouse.button
        } else if (released) {
            // A release whose press went elsewhere was sent there already.
            if (pressTarget !== target || !(heldButtons & mouse.button))
                return
            heldButtons &= ~mouse.button
        }
        lastPosition = Qt.point(x, y)
        target.sendMouseEvent(mouse.accepted, mouse.button, mouse.buttons, mouse.modifiers, mouse.wasHeld, x, y)
    }

    // Keys that go by their Qt code rather than by their text.
    readonly property var specialKeys: [Qt.Key_Enter, Qt.Key_Return, Qt.Key_Backspace, Qt.Key_Insert, Qt.Key_Delete,
        Qt.Key_Home, Qt.Key_End, Qt.Key_PageUp, Qt.Key_PageDown, Qt.Key_Up, Qt.Key_Down, Qt.Key_Left, Qt.Key_Right,
        Qt.Key_Tab, Qt.Key_Escape]

    function isSpecial(key) {
        return specialKeys.indexOf(key) >= 0 || (key >= Qt.Key_F1 && key <= Qt.Key_F24)
    }

    // What a key's press sent, so that its release mirrors it exactly.
    function pressKey(event) {
        var target = currentPresenter
        // A key held through a change of presenter repeats for nobody: its
        // press went to the one before.
        if (event.isAutoRepeat && (heldKeys[event.key] === undefined || pressTarget !== target))
            return
        var sent = null
        if (isSpecial(event.key)) {
            sent = {qt: [event.key], modifiers: event.modifiers}
        } else if (event.modifiers === Qt.ControlModifier && event.key !== Qt.Key_Control) {
            sent = {qt: [Qt.Key_Control, event.key], modifiers: event.modifiers}
        } else if (event.modifiers === Qt.AltModifier && event.key !== Qt.Key_Alt) {
            sent = {qt: [Qt.Key_Alt, event.key], modifiers: event.modifiers}
        } else if (event.text !== "") {
            sent = {text: event.text}
        }
        if (!sent)
            return
        if (pressTarget !== null && pressTarget !== target)
            releaseHeld()
        pressTarget = target
        if (sent.qt) {
            for (var i = 0; i < sent.qt.length; ++i)
                target.sendQtKeyboardPressEvent(sent.qt[i], sent.modifiers)
        } else {
            target.sendKeyboardPressEvent(sent.text, 0, true)
        }
        var held = heldKeys
        held[event.key] = sent
        heldKeys = held
    }

    function sendRelease(target, sent) {
        if (sent.qt) {
            for (var i = sent.qt.length - 1; i >= 0; --i)
                target.sendQtKeyboardReleaseEvent(sent.qt[i], sent.modifiers)
        } else {
            target.sendKeyboardReleaseEvent(sent.text, 0, true)
        }
    }

    function releaseKey(event) {
        // The window system's repeat releases a key that stays held.
        if (event.isAutoRepeat)
            return
        var sent = heldKeys[event.key]
        if (sent === undefined || pressTarget !== currentPresenter)
            return
        var held = heldKeys
        delete held[event.key]
        heldKeys = held
        sendRelease(currentPresenter, sent)
    }

    function keyEvent(event, pressed) {
        // The system's Back is never taken.
        if (event.key === Qt.Key_Back) {
            event.accepted = false
            return
        }
        event.accepted = true
        if (pressed && !inputMethodActive) {
            inputMethodActive = true
            keyboardBackControl.activeInputMethod()
        }
        if (!currentPresenter || !backControlEnabled)
            return
        if (pressed)
            pressKey(event)
        else
            releaseKey(event)
    }

    objectName: "pnlPresenterPicture"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    onPresenterChanged: adoptPresenter()
    Component.onCompleted: adoptPresenter()
    onBackControlEnabledChanged: {
        if (!backControlEnabled)
            releaseHeld()
    }
    onVisibleChanged: {
        if (visible)
            keyboardBackControl.forceActiveFocus()
        else
            releaseHeld()
    }

    Connections {
        target: view.currentPresenter
        ignoreUnknownSignals: true
        function onSurfaceItemChanged() { view.showSurface() }
        function onScreenEnabledChanged() {
            if (view.currentPresenter.type !== Session.SessionTypeWhiteboard)
                States.wbTool = States.presenterTool(view.currentPresenter)
        }
    }

    // A new picture size or rotation clears the annotation, once per change.
    Connections {
        target: view.currentScreenOutput
        ignoreUnknownSignals: true
        function onFrameSizeChanged() { Qt.callLater(view.resetCanvas) }
        function onFrameRotationChanged() { Qt.callLater(view.resetCanvas) }
    }

    Connections {
        target: Receiver.meeting
        function onSessionRemoved(uid) { view.removeOutput(uid) }
    }

    StackLayout {
        id: screenOutputHolder
        objectName: "screenOutputHolder"
        anchors.fill: parent
    }

    FpsIndicator {
        id: fpsIndicator
        anchors.right: parent.right
        anchors.top: parent.top
        videoOutput: view.currentPresenter
    }

    Whiteboard {
        id: canvas
        objectName: "presenterCanvas"
        anchors.centerIn: screenOutputHolder
        transparent: true
        clip: true
        visible: view.hasOutput && view.frameSize.width > 0
        width: view.canvasWidth
        height: view.canvasHeight
        scale: view.canvasScale
        currentShape: States.wbTool
        lineColor: States.wbColor
    }

    PenGuard {
        canvas: canvas
    }

    MouseArea {
        id: backControl
        objectName: "presenterBackControl"
        anchors.centerIn: screenOutputHolder
        width: canvas.width
        height: canvas.height
        scale: canvas.scale
        enabled: view.backControlEnabled
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: {
            keyboardBackControl.forceActiveFocus()
            view.sendMouse(mouse, true, false)
        }
        onReleased: view.sendMouse(mouse, false, true)
        onPositionChanged: view.sendMouse(mouse, false, false)
        onWheel: {
            var target = view.currentPresenter
            target.sendWheelEvent(wheel.accepted, wheel.angleDelta, wheel.buttons, wheel.modifiers, wheel.pixelDelta,
                                  view.clampedX(wheel.x), view.clampedY(wheel.y))
        }
    }

    InputMethodEventManager {
        id: keyboardBackControl
        objectName: "keyboardBackControl"
        anchors.fill: parent
        focus: true
        Keys.onPressed: view.keyEvent(event, true)
        Keys.onReleased: view.keyEvent(event, false)
        onCommitedText: {
            if (view.currentPresenter && view.backControlEnabled)
                view.currentPresenter.sendKeyboardTextEvent(text)
        }
    }
}
