import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The network page: the device's own network settings on a receiver box, the
// four ways senders reach the receiver, and the way to the proxy page.
Column {
    id: network

    readonly property bool airPlayVisibleInfo: airplayRow.popup.visible
    readonly property bool googleCastVisibleInfo: googleCastRow.popup.visible
    readonly property bool miracastVisibleInfo: miracastRow.popup.visible
    readonly property bool visibleInfo: airPlayVisibleInfo || googleCastVisibleInfo || miracastVisibleInfo
    readonly property real topMarginInfo: airPlayVisibleInfo ? receivers.y + airplayRow.y
                                        : googleCastVisibleInfo ? receivers.y + googleCastRow.y
                                        : miracastVisibleInfo ? receivers.y + miracastRow.y : 0

    readonly property bool receiversEnabled: Receiver.meeting.googleCastServiceReady && !Receiver.settings.lobbyMode

    spacing: Utils.scale(40)

    function proxyStateText(state) {
        var proxy = Receiver.system.proxy
        if (state === proxy.proxyNoneStr)
            return Strings.proxySettingsNoProxy
        if (state === proxy.proxySystemStr)
            return Strings.proxySettingsAutoDetect
        if (state === proxy.proxyPacStr)
            return Strings.proxySettingsAutoConfiguration
        if (state === proxy.proxyManualStr)
            return Strings.proxySettingsProxyManually
        return ""
    }

    ComboMutex {
        id: mutex
        controls: [airplayRow, googleCastRow, miracastRow, cloudRow]
    }

    // Ethernet and Wi-Fi of the device itself (receiver boxes of that board only).
    Column {
        width: parent.width
        visible: Receiver.system.device === SystemManager.RK3399
        spacing: Utils.scale(5)
        SectionBar {
            locator: "sbrEthernet"
            width: parent.width
            textTitle: Strings.networkSettingsEthernet
            onClicked: {
                mutex.open(null)
                Receiver.system.openNetworkSettings()
            }
        }
        SectionBar {
            locator: "sbrWiFi"
            width: parent.width
            textTitle: Strings.networkSettingsWiFi
            onClicked: {
                mutex.open(null)
                Receiver.system.openWifiSettings()
            }
        }
    }

    // The maker's Wi-Fi helper program of a receiver box.
    Column {
        id: netjoiner
        objectName: "pnlNetjoiner"
        width: parent.width
        visible: Receiver.config.box()
        spacing: Utils.scale(10)
        Text {
            width: parent.width
            text: Strings.networkSettingsNetjoinerTitle
            wrapMode: Text.WordWrap
            color: network.enabled ? Style.white : Style.grey
            font.family: Style.fontSemiBold.name
            font.pixelSize: Utils.scaleFont(18)
        }
        Text {
            width: parent.width
            text: Strings.networkSettingsNetjoinerBody
            wrapMode: Text.WordWrap
            color: network.enabled ? Style.white : Style.grey
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(15)
        }
        LinkButton {
            locator: "lnkNetjoiner"
            text: Strings.networkSettingsNetjoinerLink
            onClicked: Receiver.system.openWifiSettings()
        }
    }

    Column {
        id: receivers
        width: parent.width
        spacing: Utils.scale(5)

        NewMeetingChoiceRow {
            id: airplayRow
            locator: "cbxAirplay"
            width: parent.width
            sectionTitle: Strings.networkSettingsAirplaySectionTitle
            enabled: network.receiversEnabled
            acceptsChanges: network.visible
            storedIndex: Receiver.settings.airplay ? 1 : 0
            store: function(index) { Receiver.settings.airplay = index }
            Connections {
                target: airplayRow.popup
                function onOpened() { mutex.open(airplayRow) }
            }
        }
        NewMeetingChoiceRow {
            id: googleCastRow
            locator: "cbxGoogleCast"
            width: parent.width
            sectionTitle: Strings.networkSettingsGoogleCastSectionTitle
            enabled: network.receiversEnabled
            acceptsChanges: network.visible
            storedIndex: Receiver.settings.googleCast ? 1 : 0
            store: function(index) { Receiver.settings.googleCast = index }
            Connections {
                target: googleCastRow.popup
                function onOpened() { mutex.open(googleCastRow) }
            }
        }
        // Shows On only where the machine has Wi-Fi.
        NewMeetingChoiceRow {
            id: miracastRow
            locator: "cbxMiracast"
            width: parent.width
            sectionTitle: Strings.networkSettingsMiracastSectionTitle
            enabled: network.receiversEnabled && Receiver.system.wifiAvailable
            acceptsChanges: network.visible
            storedIndex: Receiver.settings.miracast && Receiver.system.wifiAvailable ? 1 : 0
            store: function(index) { Receiver.settings.miracast = index }
            Connections {
                target: miracastRow.popup
                function onOpened() { mutex.open(miracastRow) }
            }
        }
        NewMeetingChoiceRow {
            id: cloudRow
            locator: "cbxCloudConnections"
            width: parent.width
            sectionTitle: Strings.networkSettingsCloudSectionTitle
            enabled: network.receiversEnabled
            acceptsChanges: network.visible
            storedIndex: Receiver.settings.cloudConnection ? 1 : 0
            store: function(index) { Receiver.settings.cloudConnection = index }
            Connections {
                target: cloudRow.popup
                function onOpened() { mutex.open(cloudRow) }
            }
        }
    }

    SectionBar {
        id: proxyBar
        locator: "sbrProxy"
        width: parent.width
        visible: Receiver.system.type === SystemManager.Windows
        textTitle: Strings.connectProxy
        textDetail: network.proxyStateText(Receiver.system.proxy.proxyState)
        onClicked: {
            mutex.open(null)
            States.settingsSecondaryState = States.settingsSecondaryProxy
        }
    }
}
