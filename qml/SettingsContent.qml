import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// The settings window's content area: one page per tab, the one of
// `States.settingsState` in view, all of them inert while the settings are locked.
Rectangle {
    id: content

    readonly property string settingsState: States.settingsState
    readonly property alias generalPage: generalPage
    readonly property alias languagePage: languagePage
    readonly property alias displayPage: displayPage
    readonly property alias securityPage: securityPage
    readonly property alias lockPage: lockPage
    readonly property alias sessionManagementPage: sessionManagementPage
    readonly property alias audioVideoPage: audioVideoPage
    readonly property alias networkPage: networkPage
    readonly property alias proxyPage: proxyPage

    objectName: "pnlSettingsContent"
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    color: Style.settingsContentBackgroundColor
    clip: true
    enabled: !Receiver.settingsLocker.locked

    // Leaving a tab drops unsaved proxy edits and its sub-page; the window
    // restores the proxy settings on every sub-page change, so once is enough.
    Connections {
        target: States
        function onSettingsStateChanged() {
            if (States.settingsSecondaryState !== States.settingsSecondaryNone)
                States.settingsSecondaryState = States.settingsSecondaryNone
            else
                Receiver.system.proxy.restoreProxySettings()
        }
    }

    // General, with the language page beside it.
    SwipeView {
        id: generalStack
        objectName: "pnlSettingsGeneral"
        anchors.fill: parent
        visible: content.settingsState === States.settingsGeneral
        interactive: false
        // The sub-page is in place at once.
        Component.onCompleted: contentItem.highlightMoveDuration = 0
        currentIndex: States.settingsSecondaryState === States.settingsSecondarySelectLanguage ? 1 : 0
        clip: true

        SettingsPage {
            id: generalPage
            title: Strings.generalTabTitle
            contentItem: GeneralSettings {}
            infoItem: SettingsInfo {
                locator: "pnlGeneralInfo"
                visible: content.enabled
                title: Strings.generalSettingsInfoTitle
                paragraphSpacing: 10
                SettingsParagraph {
                    text: Strings.generalSettingsInfoFirstParagraph
                }
            }
        }
        SettingsPage {
            id: languagePage
            title: Strings.languageSettingsContentTitle
            backButtonVisible: true
            backButtonText: Strings.generalTabTitle
            contentItem: LanguageSettings {}
        }
    }

    SettingsPage {
        id: sessionManagementPage
        objectName: "pnlSettingsSessionManagement"
        anchors.fill: parent
        visible: content.settingsState === States.settingsSessionManagement
        title: Strings.sessionManagementTabTitle
        topMarginInfo: sessionManagementContent.topMarginInfo
        contentItem: SessionManagementSettings {
            id: sessionManagementContent
        }
        infoItem: SessionManagementSettingsInfo {
            page: sessionManagementContent
        }
    }

    SettingsPage {
        id: displayPage
        objectName: "pnlSettingsDisplay"
        anchors.fill: parent
        visible: content.settingsState === States.settingsDisplay
        title: Strings.displayTabTitle
        contentItem: DisplaySettings {}
    }

    SettingsPage {
        id: audioVideoPage
        objectName: "pnlSettingsAudioVideo"
        anchors.fill: parent
        visible: content.settingsState === States.settingsAudioVideo
        title: Strings.audioVideoTabTitle
        contentItem: AudioVideoSettings {}
        infoItem: SettingsInfo {
            locator: "pnlAudioVideoInfo"
            visible: content.enabled
            title: Strings.audioSettingsInfoTitle
            paragraphSpacing: 10
            SettingsParagraph {
                text: Strings.audioSettingsInfoParagraph
            }
        }
    }

    SwipeView {
        id: networkStack
        objectName: "pnlSettingsNetwork"
        anchors.fill: parent
        visible: content.settingsState === States.settingsNetwork
        interactive: false
        // The sub-page is in place at once.
        Component.onCompleted: contentItem.highlightMoveDuration = 0
        currentIndex: States.settingsSecondaryState === States.settingsSecondaryProxy ? 1 : 0
        clip: true

        SettingsPage {
            id: networkPage
            title: Strings.netWorkTabTitle
            topMarginInfo: networkContent.topMarginInfo
            contentItem: NetworkSettings {
                id: networkContent
            }
            infoItem: NetworkSettingsInfo {
                page: networkContent
            }
        }
        SettingsPage {
            id: proxyPage
            title: Strings.connectProxy
            backButtonVisible: true
            backButtonText: Strings.netWorkTabTitle
            contentItem: ProxySettings {}
        }
    }

    // Security, with the lock page beside it.
    SwipeView {
        id: securityStack
        objectName: "pnlSettingsSecurity"
        anchors.fill: parent
        visible: content.settingsState === States.settingsSecurity
        interactive: false
        // The sub-page is in place at once.
        Component.onCompleted: contentItem.highlightMoveDuration = 0
        currentIndex: States.settingsSecondaryState === States.settingsSecondaryLockSettings ? 1 : 0
        clip: true

        SettingsPage {
            id: securityPage
            title: Strings.securityTabTitle
            contentItem: SecuritySettings {}
            infoItem: SecuritySettingsInfo {
                visible: content.enabled
            }
        }
        SettingsPage {
            id: lockPage
            title: Strings.securityLockSettingsTitle
            backButtonVisible: true
            backButtonText: Strings.securityTabTitle
            contentItem: LockSettings {}
            infoItem: SettingsInfo {
                locator: "pnlLockSettingsInfo"
                title: Strings.securityLockSettingsInfoTitle
                SettingsParagraph {
                    text: Strings.securityLockSettingsInfoFirstParagraph
                }
                SettingsParagraph {
                    text: Strings.securityLockSettingsInfoSecondParagraph
                }
            }
        }
    }
}
