import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The view of "WhiteBoard": the meeting's whiteboard session on a canvas
// scaled into the drawing area.
Rectangle {
    id: whiteBoardPanel

    property QtObject presenter: Receiver.meeting.presenter
    readonly property alias canvas: canvas
    readonly property size boardSize: presenter && presenter.size ? presenter.size : Qt.size(0, 0)

    color: Style.presenterPanelBackgroundColor
    objectName: "pnlWhiteBoard"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    function adopt() {
        var board = Receiver.meeting.sessions.whiteboardSession
        if (presenter && board && presenter === board)
            presenter.setWhiteboard(canvas)
    }

    onPresenterChanged: adopt()
    Component.onCompleted: adopt()

    Connections {
        target: States
        function onWhiteboardCapture() {
            canvas.grabToImage(function(result) { States.saveScreenshotToFile(result) })
        }
    }

    Column {
        anchors.fill: parent

        TopPanel {
            id: topPanel
            width: parent.width
            height: Utils.scale(47)
            visible: !States.fullScreen
            presenter: whiteBoardPanel.presenter
        }

        Item {
            id: drawingArea
            objectName: "pnlWhiteBoardArea"
            width: parent.width
            height: parent.height - (topPanel.visible ? topPanel.height : 0)

            Whiteboard {
                id: canvas
                objectName: "whiteboardCanvas"
                anchors.centerIn: parent
                clip: true
                width: whiteBoardPanel.presenter ? whiteBoardPanel.boardSize.width : 0
                height: whiteBoardPanel.presenter ? whiteBoardPanel.boardSize.height : 0
                scale: {
                    if (!whiteBoardPanel.presenter)
                        return 1
                    var fit = Math.min(drawingArea.width / whiteBoardPanel.boardSize.width,
                                       drawingArea.height / whiteBoardPanel.boardSize.height)
                    return isFinite(fit) ? fit : 0
                }
                currentShape: States.wbTool
                lineColor: States.wbColor
            }

            PenGuard {
                canvas: canvas
            }

            MeetingIdIndicator {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: Utils.scale(24)
                anchors.bottomMargin: Utils.scale(48)
                visible: States.showMeetingID && States.fullScreen
            }
        }
    }
}
