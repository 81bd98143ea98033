import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The general page: the receiver's name, the way to the language page and the
// device information.
Column {
    id: general

    // The machine's addresses as shown; the system object's unless set.
    property var ipList: Receiver.system.ipList
    readonly property string trimmedName: nameField.text.trim()
    readonly property alias nameField: nameField
    readonly property alias saveButton: saveButton
    readonly property alias versionValue: versionValue
    readonly property alias ipRow: ipRow

    // "Production" in the released channel shows the version alone.
    function versionText(environment, channel) {
        var name = environment === "" ? "Production" : environment
        if (name === "Production" && channel === "released")
            return Strings.version
        return Strings.version + " " + name + " " + channel
    }

    function dropUnsavedName() {
        if (trimmedName !== Receiver.settings.name)
            nameField.text = Receiver.settings.name
    }

    spacing: Utils.scale(40)

    onVisibleChanged: {
        if (visible)
            dropUnsavedName()
    }

    Column {
        spacing: Utils.scale(15)

        SettingsTextField {
            id: nameField
            locator: "fldRoomName"
            width: Utils.scale(340)
            title: Strings.roomNameTitle
            pixelSizeTitle: 18
            spacingTitle: 10
            maximumLength: 31
            text: Receiver.settings.name
        }
        PrimaryButton {
            id: saveButton
            locator: "btnSaveRoomName"
            size: Style.buttonMedium
            fitToText: false
            width: nameField.width
            text: Strings.saveRoomName
            enabled: general.trimmedName !== "" && general.trimmedName !== Receiver.settings.name
            onClicked: Receiver.receiverName = general.trimmedName
        }
    }

    Column {
        width: parent.width
        spacing: Utils.scale(15)

        Text {
            text: Strings.languageSelectionTitle
            color: general.enabled ? Style.white : Style.grey
            font.family: Style.fontSemiBold.name
            font.pixelSize: Utils.scaleFont(20)
        }
        SectionBar {
            locator: "sbrLanguage"
            width: parent.width
            textTitle: Strings.languageCombobox
            textDetail: TranslatorManager.language
            onClicked: States.settingsSecondaryState = States.settingsSecondarySelectLanguage
        }
    }

    Column {
        width: parent.width
        spacing: Utils.scale(12)

        Text {
            text: Strings.deviceInfo
            color: general.enabled ? Style.white : Style.grey
            font.family: Style.fontSemiBold.name
            font.pixelSize: Utils.scaleFont(20)
        }
        Row {
            spacing: Utils.scale(5)
            Text {
                text: Strings.swVersion
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(18)
            }
            Text {
                id: versionValue
                objectName: "txtSoftwareVersion"
                text: general.versionText(Receiver.config.environment(), Receiver.config.releaseChannel())
                color: Style.white
                font.family: Style.fontBold.name
                font.pixelSize: Utils.scaleFont(18)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
        }
        Row {
            spacing: Utils.scale(5)
            Text {
                objectName: "txtIpAddressLabel"
                text: Strings.ipAddress
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(18)
            }
            // One line; a long list is cut at the page's edge.
            Row {
                id: ipRow
                objectName: "pnlIpAddresses"
                height: Utils.scale(25)
                spacing: Utils.scale(5)
                clip: true
                // The addresses as they read, one item after another.
                function shownText() {
                    var text = ""
                    for (var i = 0; i < ipRepeater.count; ++i)
                        text += ipRepeater.itemAt(i).text
                    return text
                }
                Repeater {
                    id: ipRepeater
                    model: general.ipList
                    Text {
                        text: modelData + (index < ipRepeater.count - 1 ? ", " : "")
                        color: Style.white
                        font.family: Style.fontBold.name
                        font.pixelSize: Utils.scaleFont(18)
                    }
                }
            }
        }
    }
}
