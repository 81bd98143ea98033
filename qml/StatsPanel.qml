import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// Every session's statistics block, or in lobby mode the lobby's counts and
// the presenter's block.
Column {
    id: statsPanel

    readonly property bool lobby: Receiver.settings.lobbyMode

    objectName: "pnlStats"
    visible: States.stats
    spacing: Utils.scale(5)

    Rectangle {
        objectName: "pnlStatsLobby"
        visible: statsPanel.lobby && States.stats
        color: Style.dark_90
        width: lobbyColumn.width
        height: lobbyColumn.height

        Column {
            id: lobbyColumn
            Repeater {
                model: statsPanel.lobby && States.stats ? [
                    "<b>Lobby size: </b>" + Receiver.config.lobbyUserLimit(),
                    "<b>Current sessions connected: </b>" + Receiver.meeting.sessions.count,
                    "<b>XMPP clients: </b>" + Receiver.meeting.sessions.xmppSessions.numItems,
                    "<b>WebSocket clients: </b>" + Receiver.meeting.sessions.webSocketSessions.numItems
                ] : []
                Text {
                    objectName: "txtStatsLobby" + index
                    textFormat: Text.StyledText
                    text: modelData
                    color: Style.accentYellow
                    font.family: Style.fontRegular.name
                    font.pixelSize: Utils.scaleFont(18)
                }
            }
        }
    }

    SessionStats {
        objectName: "pnlStatsPresenter"
        visible: statsPanel.lobby && States.stats
        session: statsPanel.lobby ? Receiver.meeting.presenter : null
    }

    ListView {
        id: list
        objectName: "lstStats"
        visible: !statsPanel.lobby && States.stats
        // A hidden list holds no model.
        model: visible ? Receiver.meeting.sessions : null
        spacing: Utils.scale(5)
        interactive: false
        width: contentItem.childrenRect.width
        height: contentHeight
        delegate: SessionStats {
            session: Receiver.meeting.getSession(index)
        }
    }
}
