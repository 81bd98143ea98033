import QtQuick 2.15
import "qrc:/qml"

// Every role colour of the interface beside its name, each swatch drawn over
// white so translucent ones show what they let through.
Rectangle {
    id: sheet
    color: "#333747"

    readonly property var roles: [
        "selectedTextColor", "notSelectedTextColor", "notSelectedClearTextColor", "enabledTextColor",
        "disabledTextColor", "okTextColor", "errorTextColor", "settingsHeaderBackgroundColor",
        "settingsTabBackgroundColor", "settingsContentBackgroundColor", "settingsAlertBackgroundColor",
        "settingsAlertBorderColor", "settingsSectionBarEnabledBackgroundColor",
        "settingsSectionBarDisabledBackgroundColor", "settingsSectionBarPressedBackgroundColor",
        "settingsSectionBarHoveredBackgroundColor", "settingsBackButtonEnabledBackgroundColor",
        "settingsBackButtonPressedBackgroundColor", "settingsBackButtonHoveredBackgroundColor",
        "settingsComboBoxDefaultBackgroundColor", "settingsComboBoxPressedBackgroundColor",
        "settingsComboBoxHoveredBackgroundColor", "settingsTextFieldDefaultBackgroundColor",
        "settingsTextFieldDisabledBackgroundColor", "primaryButtonDefaultColor",
        "primaryButtonDefaultTextColor", "primaryButtonHoverColor", "primaryButtonHoverTextColor",
        "primaryButtonPressedColor", "primaryButtonPressedTextColor", "secondaryButtonDefaultColor",
        "secondaryButtonDefaultTextColor", "secondaryButtonDefaultBorderColor", "secondaryButtonHoverColor",
        "secondaryButtonHoverTextColor", "secondaryButtonHoverBorderColor", "secondaryButtonPressedColor",
        "secondaryButtonPressedTextColor", "secondaryButtonPressedBorderColor", "tertiaryButtonDefaultColor",
        "tertiaryButtonHoverColor", "tertiaryButtonPressedColor", "tertiaryButtonTextColor",
        "accentButtonDefaultColor", "accentButtonHoverColor", "accentButtonPressedColor",
        "accentButtonTextColor", "disabledButtonDefaultColor", "disabledButtonTextColor", "successPopupColor",
        "digitButtonEnabledColor", "digitButtonHoverColor", "digitButtonPressedColor",
        "digitButtonDisabledColor", "customRadioButtonEnabledColor", "customRadioButtonHoverColor",
        "customRadioButtonPressedColor", "customRadioButtonDisabledColor", "modalDialogBackgroundColor",
        "lockSettingsBackgroundColor", "lockButtonDefaultColor", "lockButtonHoverColor",
        "lockButtonPressedColor", "toastBackground", "dropShadowColor", "sessionPanelBackgroundColor",
        "leftPanelBackgroundColor", "leftPanelSeparatorColor", "navigationButtonDefaultColor",
        "navigationButtonSelectedColor", "navigationButtonHoveredColor", "collapseButtonBackgroundColor",
        "separatorBarColor", "localConnectionBackgroundColor", "presenterPanelBackgroundColor",
        "meetingIdIndicatorBackground", "fpsIndicatorBackgroundColor", "splitViewPanelBackground",
        "splitViewBottomBarBackground", "splitViewInviteBoxBackground", "splitViewSeparatorBarColor",
        "splitViewPresenterSlotOnBackground", "splitViewPresenterSlotOffBackground",
        "splitViewOverElementBackground", "splitViewAttendeeBackground", "videoPlaylistPanelBackgroundColor",
        "sharedItemsPanelBackgroundColor", "sharedItemsInstructionsBackgroundColor",
        "attendeeEmptyDefaultColor", "attendeeDelegateDefaultColor", "attendeeDelegatePressedColor",
        "attendeeDelegateHoveredColor", "fileBrowserBackgroundColor", "fileBrowserFooterBackgroundColor",
        "fileBrowserSelectedElementColor", "webPanelTextFieldColor", "webPanelPageFieldColor",
        "webPanelToolsBackgroundColor", "volumeBarColor", "volumePanelBackground", "progressBarForegroundColor",
        "progressBarBackgroundColor", "floatingWindowBackgroundColor", "floatingWindowShadowColorDefault",
        "floatingWindowShadowColorPressed", "floatingWindowMaximizeButtonColorDefault",
        "floatingWindowMaximizeButtonColorHovered"
    ]
    readonly property int columns: 6
    readonly property int cellWidth: 318
    readonly property int cellHeight: 58

    // The centre of a role's swatch.
    function centre(role) {
        var index = roles.indexOf(role)
        return [4 + (index % columns) * cellWidth + 28, 4 + Math.floor(index / columns) * cellHeight + 29]
    }
    function probe(role, colour) {
        return centre(role).concat([colour, 3])
    }

    // The default edition; translucent swatches over white: 0.8 of black1, 0.9 of dark.
    property var probes: [probe("okTextColor", "#44d9da"), probe("toastBackground", "#4c4f5c"),
                          probe("sessionPanelBackgroundColor", "#3e4250"), [1900, 1070, "#333747", 2]]

    Grid {
        x: 4
        y: 4
        columns: sheet.columns
        Repeater {
            model: sheet.roles
            Item {
                width: sheet.cellWidth
                height: sheet.cellHeight
                // An outline, so swatches the colour of the sheet still show.
                Rectangle {
                    x: 3
                    y: 4
                    width: 50
                    height: 50
                    color: "#a0a1a7"
                }
                Rectangle {
                    id: backdrop
                    x: 4
                    y: 5
                    width: 48
                    height: 48
                    color: "#ffffff"
                    Rectangle {
                        anchors.fill: parent
                        color: Style[modelData]
                    }
                }
                Text {
                    anchors.left: backdrop.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: backdrop.verticalCenter
                    width: sheet.cellWidth - 64
                    elide: Text.ElideRight
                    color: "#ffffff"
                    font.pixelSize: 12
                    text: modelData
                }
            }
        }
    }
}
