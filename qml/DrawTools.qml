import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The drawing tools, shared by the annotation canvas and the whiteboard.
Column {
    id: drawTools

    readonly property QtObject presenter: Receiver.meeting.presenter
    readonly property bool drawable: presenter !== null
        && (presenter.type === Session.SessionTypeWhiteboard || presenter.screenEnabled === true)
    readonly property bool penTool: States.wbTool === WhiteBoardManager.ToolPen
    readonly property alias penPanel: penPanel

    function penImage(focus) {
        var c = States.wbColor
        if (Qt.colorEqual(c, States.penRed))
            return focus ? Assets.iconPenRedFocus : Assets.iconPenRedDefault
        if (Qt.colorEqual(c, States.penBlue))
            return focus ? Assets.iconPenBlueFocus : Assets.iconPenBlueDefault
        if (Qt.colorEqual(c, States.penGreen))
            return focus ? Assets.iconPenGreenFocus : Assets.iconPenGreenDefault
        if (Qt.colorEqual(c, States.penYellow))
            return focus ? Assets.iconPenYellowFocus : Assets.iconPenYellowDefault
        return focus ? Assets.iconPenBlackFocus : Assets.iconPenBlackDefault
    }

    onPenToolChanged: {
        if (!penTool)
            penPanel.close()
    }

    ToolButton {
        locator: "btnLeftBarCursor"
        width: parent.width
        visible: States.state !== States.whiteBoardState
        text: Strings.cursor
        defaultImage: Assets.iconCursorDefault
        activeImage: Assets.iconCursorFocus
        active: States.wbTool === WhiteBoardManager.ToolNone
        onClicked: States.wbTool = WhiteBoardManager.ToolNone
    }

    ToolButton {
        id: penButton
        locator: "LeftBarPen"
        width: parent.width
        text: Strings.pen
        enabled: drawTools.drawable
        defaultImage: drawTools.penImage(false)
        activeImage: drawTools.penImage(true)
        disableImage: Assets.iconPenInactive
        active: drawTools.penTool
        showBar: penPanel.opened
        pressedState: false
        onClicked: {
            if (drawTools.penTool) {
                if (penPanel.opened)
                    penPanel.close()
                else
                    penPanel.open()
            }
            States.wbTool = WhiteBoardManager.ToolPen
        }

        PenPanel {
            id: penPanel
            opener: penButton
        }
    }

    ToolButton {
        locator: "LeftBarEraser"
        width: parent.width
        text: Strings.eraser
        enabled: drawTools.drawable
        defaultImage: Assets.iconEraserDefault
        activeImage: Assets.iconEraserFocus
        disableImage: Assets.iconEraserInactive
        active: States.wbTool === WhiteBoardManager.ToolEraser
        onClicked: States.wbTool = WhiteBoardManager.ToolEraser
    }

    ToolButton {
        locator: "LeftBarClear"
        width: parent.width
        text: Strings.clear
        enabled: drawTools.drawable
        defaultImage: Assets.iconClearDefault
        disableImage: Assets.iconClearInactive
        onClicked: dialog.show(Strings.clearWhiteboardTitle, Strings.clearWhiteboardMessage, Strings.ok,
                               Dialog.Yes | Dialog.Cancel, function() { Receiver.meeting.clearWhiteboard() })
    }

    ToolButton {
        locator: "LeftBarCapture"
        width: parent.width
        visible: !Receiver.settings.lobbyMode
        text: Strings.capture
        defaultImage: Assets.iconCaptureDefault
        onClicked: {
            if (States.state === States.whiteBoardState) {
                console.log("[Screenshot] Getting whiteboard screenshot")
                States.whiteboardCapture()
            } else if (States.state === States.presenterState) {
                console.log("[Screenshot] Getting presenter screenshot")
                States.presenterCapture()
            }
        }
    }
}
