import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The proxy page: edits the system object's proxy settings in place; Save
// applies them, leaving the page drops what was not saved.
Column {
    id: proxyPage

    readonly property ProxyUtils proxy: Receiver.system.proxy
    readonly property string shownState: proxy.proxyState
    readonly property bool none: shownState === proxy.proxyNoneStr
    readonly property bool system: shownState === proxy.proxySystemStr
    readonly property bool pac: shownState === proxy.proxyPacStr
    readonly property bool manual: shownState === proxy.proxyManualStr
    readonly property bool unknown: !none && !system && !pac && !manual

    spacing: manual ? Utils.scale(10) : unknown ? Utils.scale(5) : Utils.scale(20)

    Connections {
        target: proxyPage.proxy
        function onProxyConfigured(error) {
            console.log("Proxy Configured:", error)
            if (error !== "")
                toast.show("The proxy was not set, please try again")
        }
    }

    ButtonGroup {
        id: typeGroup
    }

    Column {
        width: parent.width
        spacing: Utils.scale(3)

        CheckableButton {
            locator: "btnProxyNone"
            width: parent.width
            text: Strings.proxySettingsNoProxy
            selected: proxyPage.none
            ButtonGroup.group: typeGroup
            onClicked: proxyPage.proxy.proxyType = ProxyUtils.NoProxy
        }
        CheckableButton {
            locator: "btnProxySystem"
            width: parent.width
            text: Strings.proxySettingsAutoDetect
            selected: proxyPage.system
            ButtonGroup.group: typeGroup
            onClicked: proxyPage.proxy.proxyType = ProxyUtils.SystemProxy
        }
        CheckableButton {
            locator: "btnProxyPac"
            width: parent.width
            text: Strings.proxySettingsAutoConfiguration
            selected: proxyPage.pac
            ButtonGroup.group: typeGroup
            onClicked: proxyPage.proxy.proxyType = ProxyUtils.ProxyAutoConfiguration
        }
        // A manual type already chosen (HTTP or SOCKS5) is kept.
        CheckableButton {
            locator: "btnProxyManual"
            width: parent.width
            text: Strings.proxySettingsProxyManually
            selected: proxyPage.manual
            ButtonGroup.group: typeGroup
            onClicked: {
                var type = proxyPage.proxy.proxyType
                if (type !== ProxyUtils.HttpProxy && type !== ProxyUtils.Socks5Proxy)
                    proxyPage.proxy.proxyType = ProxyUtils.HttpProxy
            }
        }
    }

    Column {
        width: parent.width
        spacing: Utils.scale(15)

        ComboBoxControl {
            id: typeRow
            locator: "cbxProxyType"
            width: parent.width
            visible: proxyPage.manual || proxyPage.unknown
            sectionTitle: Strings.proxySettingsProxyType
            comboBoxModel: [Strings.proxySettingsProxyTypeHTTP, Strings.proxySettingsProxyTypeSOCKS5]
            currentIndex: proxyPage.proxy.proxyType === ProxyUtils.HttpProxy ? 0
                        : proxyPage.proxy.proxyType === ProxyUtils.Socks5Proxy ? 1 : -1
            onActivated: {
                if (visible)
                    proxyPage.proxy.proxyType = index === 0 ? ProxyUtils.HttpProxy : ProxyUtils.Socks5Proxy
                currentIndex = Qt.binding(function() {
                    return proxyPage.proxy.proxyType === ProxyUtils.HttpProxy ? 0
                         : proxyPage.proxy.proxyType === ProxyUtils.Socks5Proxy ? 1 : -1
                })
            }
        }

        Row {
            id: addressRow
            objectName: "pnlProxyAddress"
            visible: proxyPage.manual || proxyPage.unknown
            spacing: Utils.scale(7)
            SettingsTextField {
                id: hostField
                locator: "txfProxyHost"
                width: Utils.scale(240)
                title: Strings.proxySettingsAddress
                text: proxyPage.proxy.proxyIp
                Connections {
                    target: hostField.field
                    function onTextEdited() { proxyPage.proxy.proxyIp = hostField.text }
                }
            }
            Item {
                width: separator.implicitWidth
                height: hostField.height
                Text {
                    id: separator
                    anchors.bottom: parent.bottom
                    height: Utils.scale(hostField.heightTextField)
                    verticalAlignment: Text.AlignVCenter
                    text: ":"
                    color: Style.white
                    font.family: Style.fontRegular.name
                    font.pixelSize: Utils.scaleFont(20)
                }
            }
            SettingsTextField {
                id: portField
                locator: "txfProxyPort"
                width: Utils.scale(90)
                title: Strings.proxySettingsPort
                centreTextFieldContent: true
                text: proxyPage.proxy.proxyPort
                Connections {
                    target: portField.field
                    function onTextEdited() { proxyPage.proxy.proxyPort = portField.text }
                }
            }
        }

        SettingsTextField {
            id: pacField
            locator: "txfProxyScript"
            width: Utils.scale(372)
            visible: proxyPage.pac || proxyPage.unknown
            title: Strings.proxySettingsScript
            text: proxyPage.proxy.proxyPac
            Connections {
                target: pacField.field
                function onTextEdited() { proxyPage.proxy.proxyPac = pacField.text }
            }
        }

        Column {
            id: credentials
            objectName: "pnlProxyCredentials"
            width: parent.width
            visible: !proxyPage.none
            spacing: Utils.scale(10)
            Text {
                width: parent.width
                text: Strings.proxySettingsCredentials
                elide: Text.ElideRight
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(16)
            }
            Row {
                spacing: Utils.scale(20)
                SettingsTextField {
                    id: userField
                    locator: "txfProxyUser"
                    width: Utils.scale(240)
                    title: Strings.proxySettingsUsername
                    text: proxyPage.proxy.proxyUser
                    Connections {
                        target: userField.field
                        function onTextEdited() { proxyPage.proxy.proxyUser = userField.text }
                    }
                }
                SettingsTextField {
                    id: passwordField
                    locator: "txfProxyPassword"
                    width: Utils.scale(240)
                    title: Strings.proxySettingsPassword
                    echoMode: TextInput.Password
                    text: proxyPage.proxy.proxyPassword
                    Connections {
                        target: passwordField.field
                        function onTextEdited() { proxyPage.proxy.proxyPassword = passwordField.text }
                    }
                }
            }
        }

        PrimaryButton {
            locator: "btnProxySave"
            fitToText: false
            width: typeRow.width
            text: Strings.proxySettingsSave
            enabled: proxyPage.proxy.modifiedSettings
            onClicked: proxyPage.proxy.applyProxySettings()
        }
    }
}
