import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// What the open receiver list means, and the name senders find it under.
SettingsInfo {
    id: info

    // The network page whose open list this explains.
    property Item page: null

    readonly property bool airplay: page !== null && page.airPlayVisibleInfo
    readonly property bool googleCast: page !== null && page.googleCastVisibleInfo
    readonly property bool miracast: page !== null && page.miracastVisibleInfo

    locator: "pnlNetworkInfo"
    visible: page !== null && page.visibleInfo
    title: airplay ? Strings.networkSettingsInfoAirplayTitle
                   : googleCast ? Strings.networkSettingsInfoGoogleCastTitle
                                : miracast ? Strings.networkSettingsInfoMiracastTitle : ""
    paragraphSpacing: 15

    SettingsParagraph {
        objectName: "txtNetworkInfoParagraph"
        text: info.airplay ? Strings.networkSettingsInfoAirplayParagraph
                           : info.googleCast ? Strings.networkSettingsInfoGoogleCastParagraph
                                             : info.miracast ? Strings.networkSettingsInfoMiracastParagraph : ""
        Accessible.role: Locator.role(Accessible.StaticText)
        Accessible.name: Locator.textName(objectName, text)
    }
    Column {
        width: parent.width
        SettingsParagraph {
            text: info.airplay ? Strings.networkSettingsInfoAirPlayReceiver
                               : info.googleCast ? Strings.networkSettingsInfoGoogleCastReceiver
                                                 : Strings.networkSettingsInfoMiracastReceiver
        }
        // A service name is the receiver's name as the user typed it: plain text.
        SettingsParagraph {
            objectName: "txtNetworkInfoServiceName"
            textFormat: Text.PlainText
            text: info.airplay ? Receiver.meeting.airplayServiceName
                               : info.googleCast ? Receiver.meeting.googleCastServiceName
                                                 : info.miracast ? Receiver.meeting.miracastServiceName : ""
            font.family: Style.fontExtraBold.name
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
    }
    SettingsParagraph {
        objectName: "txtNetworkInfoMiracastWarning"
        visible: info.miracast
        text: Strings.networkSettingsInfoMiracastWarning
        color: Style.accentOrangeLight1
        font.family: Style.fontSemiBold.name
        Accessible.role: Locator.role(Accessible.StaticText)
        Accessible.name: Locator.textName(objectName, text)
    }
}
