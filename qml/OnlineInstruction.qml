import QtQuick 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// How to join while the receiver is online.
Column {
    id: instruction

    // A 10-character identifier is a meeting of the local network only.
    readonly property bool localMeeting: Receiver.meeting.id.length === 10
    // AirPlay 4, Google Cast 2, Miracast 1 (only with Wi-Fi); 0 shows no line.
    readonly property int castingCode: (Receiver.settings.airplay ? 4 : 0) + (Receiver.settings.googleCast ? 2 : 0)
                                       + (Receiver.settings.miracast && Receiver.system.wifiAvailable ? 1 : 0)
    readonly property var castingTexts: ["", Strings.homeInstructionNativeCasting1,
        Strings.homeInstructionNativeCasting2, Strings.homeInstructionNativeCasting3,
        Strings.homeInstructionNativeCasting4, Strings.homeInstructionNativeCasting5,
        Strings.homeInstructionNativeCasting6, Strings.homeInstructionNativeCasting7]

    objectName: "pnlInstructions"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)
    spacing: Utils.scale(16)

    ImageTextContainer {
        objectName: "pnlLocalConnections"
        visible: instruction.localMeeting
        image: Assets.iconOfflineGreyLight1
        text: Strings.homeInstructionLocalConnections
        textColor: Style.greyLight2
        color: Style.localConnectionBackgroundColor
        family: Style.fontBold.name
        size: Utils.scaleFont(18)
        padding: Utils.scale(8)
        maximumWidth: Math.min(Utils.scale(Style.onlineInstructionMaximumWidth), instruction.width)
    }

    Text {
        objectName: "txtHomeInstructionsTitle"
        width: Math.min(implicitWidth, instruction.width)
        elide: Text.ElideRight
        text: Strings.homeInstructionsTitle
        color: Style.white
        font.family: Style.fontExtraBold.name
        font.pixelSize: Utils.scaleFont(48)
        Accessible.role: Locator.role(Accessible.StaticText)
        Accessible.name: Locator.textName(objectName, text)
    }

    RowHomeInstruction {
        maximumWidth: instruction.width
        title: instruction.localMeeting ? Strings.homeInstructionLocalConnectionsTitle : Strings.homeInstructionOnlineTitle
    }

    Item {
        width: 1
        height: Utils.scale(24) - instruction.spacing
        visible: casting.visible
    }

    Row {
        id: casting
        visible: instruction.castingCode !== 0
        spacing: Utils.scale(10)
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: Utils.scale(Style.iconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.iconCasting
        }
        Text {
            objectName: "txtHomeCasting"
            anchors.verticalCenter: parent.verticalCenter
            text: instruction.castingTexts[instruction.castingCode]
            textFormat: Text.StyledText
            color: Style.white
            font.family: Style.fontLight.name
            font.pixelSize: Utils.scaleFont(18)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
    }
}
