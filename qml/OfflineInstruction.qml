import QtQuick 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// What to check when the receiver is offline; after a failed meeting while
// online, the failure texts instead.
Column {
    id: instruction

    property bool failure: false

    objectName: "pnlHomeOfflineError"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)
    spacing: Utils.scale(16)

    Text {
        objectName: "txtHomeOfflineErrorTitle"
        width: instruction.width
        wrapMode: Text.WordWrap
        text: instruction.failure ? Strings.failureTitle : Strings.lobbyOfflineTitle
        color: Style.white
        font.family: Style.fontExtraBold.name
        font.pixelSize: Utils.scaleFont(36)
        Accessible.role: Locator.role(Accessible.StaticText)
        Accessible.name: Locator.textName(objectName, text)
    }
    Text {
        objectName: "txtHomeOfflineErrorParagraph"
        width: instruction.width
        wrapMode: Text.WordWrap
        text: instruction.failure ? Strings.failureText1 : Strings.lobbyOfflineParagraph
        color: Style.white
        font.family: Style.fontLight.name
        font.pixelSize: Utils.scaleFont(36)
    }
    Text {
        objectName: "txtHomeOfflineErrorSecond"
        width: instruction.width
        wrapMode: Text.WordWrap
        text: instruction.failure ? Strings.failureText2 : Strings.lobbyNoInternetSecondParagraph
        color: Style.white
        font.family: Style.fontBold.name
        font.pixelSize: Utils.scaleFont(32)
    }
    Text {
        objectName: "txtHomeOfflineErrorPoints"
        width: instruction.width
        visible: !instruction.failure
        wrapMode: Text.WordWrap
        text: "\u2022  " + Strings.lobbyNoInternetPoint1 + "\n\n\u2022  " + Strings.lobbyNoInternetPoint2
              + "\n\n\u2022  " + Strings.lobbyNoInternetPoint3
        textFormat: Text.PlainText
        color: Style.white
        font.family: Style.fontRegular.name
        font.pixelSize: Utils.scaleFont(24)
    }
}
