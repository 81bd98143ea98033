import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// What local sessions mean, and why they are off in lobby mode.
SettingsInfo {
    id: info
    readonly property bool lobby: Receiver.settings.lobbyMode

    locator: "pnlSecurityInfo"
    title: Strings.securityLocalMeetingsInfoTitle
    icon: lobby ? Assets.iconInfoDefault : Assets.iconInfoPrimary

    SettingsParagraph {
        objectName: "txtSecurityInfoFirst"
        text: info.lobby ? Strings.lobbyOnInfoFirstParagraph : Strings.lobbySecurityLocalMeetingsInfoFirstParagraph
    }
    SettingsParagraph {
        objectName: "txtSecurityInfoSecond"
        text: info.lobby ? Strings.lobbyOnInfoSecondParagraph : Strings.securityLocalMeetingsInfoSecondParagraph
        color: info.lobby ? Style.white : Style.greyLight1
    }
}
