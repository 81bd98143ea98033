import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// Explains the open list of the session management page; with none open,
// warns when unlimited connections cannot work.
Item {
    id: info

    // The session management page whose lists this explains.
    property Item page: null

    readonly property bool listOpen: page !== null && page.visibleInfo
    readonly property bool noInternetWarning: !listOpen && Receiver.settings.lobbyMode
                                              && !Receiver.settings.localmeeting && !Receiver.system.internet
    readonly property bool localWarning: !listOpen && Receiver.settings.localmeeting
    readonly property string bullet: "\u2022  "

    objectName: "pnlSessionManagementInfo"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    visible: listOpen || noInternetWarning || localWarning
    implicitHeight: Math.max(moderator.height, whiteboard.height, lobby.height, noInternet.height, local.height)

    SettingsInfo {
        id: moderator
        locator: "pnlModeratorInfo"
        width: parent.width
        visible: info.page !== null && info.page.moderatorVisibleInfo
        icon: Assets.iconInfoPrimary
        title: Strings.moderatorModeInfoTitle
        SettingsParagraph { text: Strings.moderatorModeInfoFirstParagraph }
        SettingsParagraph { text: Strings.moderatorModeInfoSecondParagraph }
    }

    SettingsInfo {
        id: whiteboard
        locator: "pnlWhiteboardInfo"
        width: parent.width
        visible: info.page !== null && info.page.whiteboardVisibleInfo
        icon: Assets.iconInfoDefault
        title: Strings.whiteboardInfoTitle
        SettingsParagraph { text: Strings.whiteboardInfoFirstParagraph }
        SettingsParagraph { text: Strings.whiteboardInfoSecondParagraph }
    }

    SettingsInfo {
        id: lobby
        locator: "pnlLobbyInfo"
        width: parent.width
        visible: info.page !== null && info.page.lobbyVisibleInfo
        icon: Assets.iconInfoDefault
        title: Strings.lobbyInfoTitle
        paragraphSpacing: 8
        SettingsParagraph { text: Strings.lobbyInfoFirstParagraph }
        SettingsParagraph { text: Strings.lobbyInfoSecondParagraph }
        SettingsParagraph { text: info.bullet + Strings.lobbyInfoPoint1 }
        SettingsParagraph { text: info.bullet + Strings.lobbyInfoPoint2 }
        SettingsParagraph { text: info.bullet + Strings.lobbyInfoPoint3 }
        SettingsParagraph { text: info.bullet + Strings.lobbyInfoPoint4 }
        SettingsParagraph { text: info.bullet + Strings.lobbyInfoPoint5 }
        SettingsParagraph { text: info.bullet + Strings.lobbyInfoPoint6 }
    }

    SettingsInfo {
        id: noInternet
        locator: "pnlLobbyNoInternetInfo"
        width: parent.width
        visible: info.noInternetWarning
        icon: Assets.iconSettingsError
        title: Strings.lobbyNoInternetTitle
        paragraphSpacing: 8
        SettingsParagraph { text: Strings.lobbyNoInternetFirstParagraph }
        SettingsParagraph { text: Strings.lobbyNoInternetSecondParagraph }
        SettingsParagraph { text: info.bullet + Strings.lobbyNoInternetPoint1 }
        SettingsParagraph { text: info.bullet + Strings.lobbyNoInternetPoint2 }
        SettingsParagraph { text: info.bullet + Strings.lobbyNoInternetPoint3 }
    }

    SettingsInfo {
        id: local
        locator: "pnlLobbyLocalInfo"
        width: parent.width
        visible: info.localWarning
        icon: Assets.iconSettingsError
        title: Strings.lobbyLocalConnectionsTitle
        SettingsParagraph { text: Strings.lobbyNoInternetFirstParagraph }
        SettingsParagraph { text: Strings.lobbyLocalConnectionsSecondParagraph }
    }
}
