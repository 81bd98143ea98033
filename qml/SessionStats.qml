import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// One session's connection, protocol, rendering and published statistics,
// for the people who support receivers; not translated.
Rectangle {
    id: stats

    property QtObject session: null

    function protocolText(type) {
        switch (type) {
        case Session.SessionTypeAirplay: return "Airplay"
        case Session.SessionTypeMiracast: return "Miracast"
        case Session.SessionTypeGoogleCast: return "GoogleCast"
        default: return "WebRTC"
        }
    }

    function connectionText(s) {
        if (s.type === Session.SessionTypeAirplay || s.type === Session.SessionTypeMiracast
                || s.type === Session.SessionTypeGoogleCast)
            return "WebSocket"
        return s.webSocket ? "WebSocket" : "XMPP"
    }

    readonly property string header: session
        ? [String(session.name), connectionText(session), protocolText(session.type),
           session.surfaceRendering ? "Surface" : "Mediaflux"].join(" | ")
        : ""
    readonly property string screenStats: session && session.screenStats ? String(session.screenStats) : ""
    readonly property string audioStats: session && session.audioloopbackStats ? String(session.audioloopbackStats) : ""

    objectName: "pnlSessionStats"
    visible: States.stats
    color: Style.dark_90
    width: column.width
    height: column.height

    Column {
        id: column

        Text {
            objectName: "txtSessionStatsHeader"
            // A remote name, never markup.
            textFormat: Text.PlainText
            text: stats.header
            color: Style.accentYellow
            font.family: Style.fontBold.name
            font.bold: true
            font.pixelSize: Utils.scaleFont(18)
        }
        Text {
            objectName: "txtSessionStatsScreen"
            visible: stats.screenStats !== ""
            width: Utils.scale(600)
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            text: "<b>Screen:</b> " + Strings.escapeHtml(stats.screenStats)
            color: Style.accentYellow
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
        }
        Text {
            objectName: "txtSessionStatsAudio"
            visible: stats.audioStats !== ""
            width: Utils.scale(600)
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            text: "<b>AudioLoopback:</b> " + Strings.escapeHtml(stats.audioStats)
            color: Style.accentYellow
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
        }
    }
}
