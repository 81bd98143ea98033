pragma Singleton
import QtQuick 2.15
import Nuvel 1.0

// Edition flags, fonts, sizes, button metrics and colours shared by every view.
// The edition is read once, at the singleton's creation.
QtObject {
    id: style

    // Editions: at most one of the first four is true.
    readonly property bool kelmBranding: Receiver.config.isKELM()
    readonly property bool lumaroBranding: Receiver.config.isLumaro()
    readonly property bool tarvoBranding: Receiver.config.isTARVO()
    readonly property bool vanillaBranding: Receiver.config.isVanilla()
    // This build's desktop is Linux; it stands where the flag names Windows.
    readonly property bool windowsNoBranding: vanillaBranding
                                              && (Qt.platform.os === "windows" || Qt.platform.os === "linux")

    function rgba(r, g, b, a) {
        return Qt.rgba(r / 255, g / 255, b / 255, a)
    }

    // Window modes.
    readonly property string maximized: "Maximized"
    readonly property string fullScreen: "FullScreen"

    // Fonts. Kelm's family is not among the resources: its loaders fail and
    // the texts show the default family.
    readonly property FontLoader fontLight: FontLoader {
        source: style.kelmBranding ? "qrc:/fonts/Montserrat-Light.ttf" : "qrc:/fonts/Muli-Light.ttf"
    }
    readonly property FontLoader fontRegular: FontLoader {
        source: style.kelmBranding ? "qrc:/fonts/Montserrat-Regular.ttf" : "qrc:/fonts/Muli-Regular.ttf"
    }
    readonly property FontLoader fontBold: FontLoader {
        source: style.kelmBranding ? "qrc:/fonts/Montserrat-Medium.ttf" : "qrc:/fonts/Muli-Bold.ttf"
    }
    readonly property FontLoader fontSemiBold: FontLoader {
        source: style.kelmBranding ? "qrc:/fonts/Montserrat-SemiBold.ttf" : "qrc:/fonts/Muli-SemiBold.ttf"
    }
    readonly property FontLoader fontExtraBold: FontLoader {
        source: style.kelmBranding ? "qrc:/fonts/Montserrat-SemiBold.ttf" : "qrc:/fonts/Muli-ExtraBold.ttf"
    }

    // Sizes in design pixels of a 1920 by 1080 screen; views scale them.
    readonly property int iconTinyWidth: 16
    readonly property int iconWidth: 24
    readonly property int iconMediumWidth: 32
    readonly property int iconLargeWidth: 40
    readonly property int iconExtraLargeWidth: 64
    readonly property int thumbnailIconWidth: 120
    readonly property int avatarMediumIconWidth: 50
    readonly property int avatarLargeIconWidth: 80
    readonly property int settingsIconWidth: 18
    readonly property int settingsLockWidth: 64
    readonly property int settingsLockHeight: 64
    readonly property int spinnerWidth: 30
    readonly property int spinnerHeight: 30
    readonly property int sliderBackgroundWidth: 66
    readonly property int sliderBackgroundHeight: 190
    readonly property int attendeeEmptyIconWidth: 320
    readonly property int presenterInactiveIconWidth: 300
    readonly property int sharedItemEmptyIconWidth: kelmBranding ? 240 : 220

    readonly property int homeLogoWidth: kelmBranding ? 320 : tarvoBranding ? 197 : 270
    readonly property int splashLogoWidth: kelmBranding ? 900 : lumaroBranding ? 583 : tarvoBranding ? 355 : 495

    readonly property int settingsPageWidth: 1200
    readonly property int settingsPageHeigth: 768
    readonly property int settingsContentElementWidth: 534
    readonly property int settingsContentElementHeight: 60
    readonly property int settingsCheckableButtonHeight: 40
    readonly property int settingsLanguageCheckableButtonHeight: 44

    readonly property int dialogWidth: 500
    readonly property int dialogHeight: 340
    readonly property int attendeeDialogWidth: 400
    readonly property int attendeeDialogTopMargin: 55
    readonly property int attendeeDialogBottomMargin: 63
    readonly property int lockSettingsDialogWidth: 400
    readonly property int lockSettingsDialogBottomPadding: 50
    readonly property int modalDialogRadius: 6
    readonly property bool modalDialogEffects: !kelmBranding

    readonly property int onlineInstructionMaximumWidth: 940
    readonly property int attendeeListWidth: 460
    readonly property int attendeeListUserHeight: 73
    readonly property int lobbyMaxAttendeeListSize: 5
    readonly property int lobbyMaxAttendeesInviteBoxSize: 4
    readonly property int toastRadius: kelmBranding ? 24 : 6
    readonly property int webPanelTextFieldRadius: 4
    readonly property int floatingWindowDropShadowSize: 8
    readonly property int floatingWindowRadiusSize: 8
    readonly property int floatingWindowDragIconWidth: 7
    readonly property int floatingWindowIconWidth: 60
    readonly property int floatingWindowMargin: 24
    readonly property real opacity5: 0.5
    readonly property real opacity7: 0.7
    readonly property real opacity8: 0.8
    readonly property real opacity9: 0.9

    // Button metrics by size; any other size has no value.
    readonly property int buttonSmall: 0
    readonly property int buttonMedium: 1
    readonly property int buttonBig: 2
    readonly property int buttonHuge: 3

    // One row per size: width, height, horizontal margin, vertical margin, font size, radius.
    function buttonMetric(size, column) {
        var rows = kelmBranding
                ? [[111, 30, 15, 7, 12, 15], [133, 40, 20, 11, 14, 20], [145, 50, 20, 15, 16, 25], [167, 60, 25, 19, 18, 30]]
                : [[111, 30, 15, 5, 14, 0], [133, 40, 20, 10, 16, 0], [145, 50, 20, 15, 18, 0], [167, 60, 25, 20, 20, 0]]
        if (size !== buttonSmall && size !== buttonMedium && size !== buttonBig && size !== buttonHuge)
            return undefined
        return rows[size][column]
    }
    function buttonWidth(size) { return buttonMetric(size, 0) }
    function buttonHeight(size) { return buttonMetric(size, 1) }
    function horizontalMarginSize(size) { return buttonMetric(size, 2) }
    function verticalMarginSize(size) { return buttonMetric(size, 3) }
    function pixelSize(size) { return buttonMetric(size, 4) }
    function buttonRadius(size) { return buttonMetric(size, 5) }

    readonly property int splitViewButtonRadiusBig: kelmBranding ? buttonRadius(buttonBig) : 4
    readonly property int splitViewButtonRadiusSmall: kelmBranding ? buttonRadius(buttonSmall) : 2
    readonly property int primaryButtonBorderWidth: 0
    readonly property int secondaryButtonBorderWidth: kelmBranding ? 1 : 0
    readonly property int tertiaryButtonBorderWidth: 0
    readonly property int accentButtonBorderWidth: 0
    readonly property int disabledButtonBorderWidth: 0

    // Base colours.
    readonly property color accentGreenDark: "#1d9195"
    readonly property color accentGreenLight: "#6ad3d5"
    readonly property color accentGreenLight1: "#b8e3e4"
    readonly property color accentGreenLight2: "#dbf1f1"
    readonly property color accentGreenLight3: "#edf8f8"
    readonly property color accentRed: "#ec5b33"
    readonly property color accentRedDark: "#e04115"
    readonly property color accentRedLight1: "#ef7857"
    readonly property color accentOrange: "#ffa300"
    readonly property color accentOrangeDark: "#d68900"
    readonly property color accentOrangeLight1: "#ffb533"
    readonly property color accentGreen: "#4ebabc"
    readonly property color accentBlue: "#425cc7"
    readonly property color accentBlue1: "#5eb3e4"
    readonly property color accentBlue1Dark: "#48a4d9"
    readonly property color accentBlue1Light1: "#78c5f1"
    readonly property color accentYellow: "#ffd100"
    readonly property color accentSand: "#d2c1ad"
    readonly property color black: "#0c101d"
    readonly property color black1: "#1f2333"
    readonly property color dark: "#292d3d"
    readonly property color dark1: "#333747"
    readonly property color dark2: "#424657"
    readonly property color dark_three: "#2f3343"
    readonly property color greyDark: "#5e616e"
    readonly property color grey: "#737682"
    readonly property color greyLight1: "#a0a1a7"
    readonly property color greyLight2: "#cacacc"
    readonly property color greyLight3: "#e0e0e1"
    readonly property color offWhite: "#f5f5f5"
    readonly property color white: "#ffffff"
    readonly property color transparent: "transparent"

    // Translucent variants: the suffix NN is the alpha 0.NN.
    readonly property color black_90: rgba(12, 16, 29, 0.90)
    readonly property color black_80: rgba(12, 16, 29, 0.80)
    readonly property color black_70: rgba(12, 16, 29, 0.70)
    readonly property color black_60: rgba(12, 16, 29, 0.60)
    readonly property color black_50: rgba(12, 16, 29, 0.50)
    readonly property color black_40: rgba(12, 16, 29, 0.40)
    readonly property color black_30: rgba(12, 16, 29, 0.30)
    readonly property color black_20: rgba(12, 16, 29, 0.20)
    readonly property color black_10: rgba(12, 16, 29, 0.10)
    readonly property color black_05: rgba(12, 16, 29, 0.05)
    readonly property color black_02: rgba(12, 16, 29, 0.02)
    readonly property color black1_90: rgba(31, 35, 51, 0.90)
    readonly property color black1_80: rgba(31, 35, 51, 0.80)
    readonly property color black1_70: rgba(31, 35, 51, 0.70)
    readonly property color black1_60: rgba(31, 35, 51, 0.60)
    readonly property color black1_50: rgba(31, 35, 51, 0.50)
    readonly property color black1_40: rgba(31, 35, 51, 0.40)
    readonly property color black1_30: rgba(31, 35, 51, 0.30)
    readonly property color black1_20: rgba(31, 35, 51, 0.20)
    readonly property color black1_10: rgba(31, 35, 51, 0.10)
    readonly property color dark_90: rgba(41, 45, 61, 0.90)
    readonly property color dark_80: rgba(41, 45, 61, 0.80)
    readonly property color dark_70: rgba(41, 45, 61, 0.70)
    readonly property color dark_60: rgba(41, 45, 61, 0.60)
    readonly property color dark_50: rgba(41, 45, 61, 0.50)
    readonly property color dark_40: rgba(41, 45, 61, 0.40)
    readonly property color dark_30: rgba(41, 45, 61, 0.30)
    readonly property color dark_20: rgba(41, 45, 61, 0.20)
    readonly property color dark_10: rgba(41, 45, 61, 0.10)
    readonly property color dark_05: rgba(41, 45, 61, 0.05)
    readonly property color dark1_90: rgba(51, 55, 71, 0.90)
    readonly property color dark1_80: rgba(51, 55, 71, 0.80)
    readonly property color dark1_70: rgba(51, 55, 71, 0.70)
    readonly property color dark1_60: rgba(51, 55, 71, 0.60)
    readonly property color dark1_50: rgba(51, 55, 71, 0.50)
    readonly property color dark1_40: rgba(51, 55, 71, 0.40)
    readonly property color dark1_30: rgba(51, 55, 71, 0.30)
    readonly property color dark1_20: rgba(51, 55, 71, 0.20)
    readonly property color dark1_10: rgba(51, 55, 71, 0.10)
    readonly property color dark1_05: rgba(51, 55, 71, 0.05)
    readonly property color dark2_90: rgba(66, 70, 87, 0.90)
    readonly property color dark2_80: rgba(66, 70, 87, 0.80)
    readonly property color dark2_70: rgba(66, 70, 87, 0.70)
    readonly property color dark2_60: rgba(66, 70, 87, 0.60)
    readonly property color dark2_50: rgba(66, 70, 87, 0.50)
    readonly property color dark2_40: rgba(66, 70, 87, 0.40)
    readonly property color dark2_30: rgba(66, 70, 87, 0.30)
    readonly property color dark2_20: rgba(66, 70, 87, 0.20)
    readonly property color dark2_10: rgba(66, 70, 87, 0.10)
    readonly property color dark2_05: rgba(66, 70, 87, 0.05)
    readonly property color greyDark_90: rgba(94, 97, 110, 0.90)
    readonly property color greyDark_80: rgba(94, 97, 110, 0.80)
    readonly property color greyDark_70: rgba(94, 97, 110, 0.70)
    readonly property color greyDark_60: rgba(94, 97, 110, 0.60)
    readonly property color greyDark_50: rgba(94, 97, 110, 0.50)
    readonly property color greyDark_40: rgba(94, 97, 110, 0.40)
    readonly property color greyDark_30: rgba(94, 97, 110, 0.30)
    readonly property color greyDark_20: rgba(94, 97, 110, 0.20)
    readonly property color greyDark_10: rgba(94, 97, 110, 0.10)
    readonly property color greyDark_05: rgba(94, 97, 110, 0.05)
    readonly property color grey_90: rgba(115, 118, 130, 0.90)
    readonly property color grey_80: rgba(115, 118, 130, 0.80)
    readonly property color grey_70: rgba(115, 118, 130, 0.70)
    readonly property color grey_60: rgba(115, 118, 130, 0.60)
    readonly property color grey_50: rgba(115, 118, 130, 0.50)
    readonly property color grey_40: rgba(115, 118, 130, 0.40)
    readonly property color grey_30: rgba(115, 118, 130, 0.30)
    readonly property color grey_20: rgba(115, 118, 130, 0.20)
    readonly property color grey_10: rgba(115, 118, 130, 0.10)
    readonly property color grey_05: rgba(115, 118, 130, 0.05)
    readonly property color charcoalGrey_80: rgba(58, 61, 76, 0.8)
    readonly property color dark_four_30: rgba(24, 29, 48, 0.3)
    readonly property color white_02: rgba(255, 255, 255, 0.02)
    readonly property color white_3: rgba(255, 255, 255, 0.3)

    // Edition colours.
    readonly property color primary_vanilla: "#44d9da"
    readonly property color primary_lumaro: "#21d3fc"
    readonly property color primary_kelm: "#2970db"
    readonly property color primaryDark_kelm: "#1856B5"
    readonly property color primaryLight1_kelm: "#3D86F3"
    readonly property color primaryLight2_kelm: "#d4e2f8"
    readonly property color primaryLight3_kelm: "#e5edf9"
    readonly property color grey_kelm: "#666670"
    readonly property color red_kelm: "#EC3C3C"
    readonly property color redDark_kelm: "#DB1818"
    readonly property color redLight_kelm: "#ff5f5f"
    readonly property color primaryLight1_tarvo: "#8542bd"
    readonly property color primaryLight2_tarvo: "#ac67e4"
    readonly property color primaryLight3_tarvo: "#c07bf9"
    readonly property color primaryDark_tarvo: "#5b2d81"
    readonly property color listHover_tarvo: "#f3e7fe"
    readonly property color listPressed_tarvo: "#e8cefd"

    // Theme colours.
    readonly property color primary: kelmBranding ? primary_kelm : tarvoBranding ? primaryLight3_tarvo
                                                  : lumaroBranding ? primary_lumaro : primary_vanilla
    readonly property color primaryLight: kelmBranding ? primaryLight1_kelm : tarvoBranding ? primaryLight2_tarvo : accentGreenLight
    readonly property color primaryDark: kelmBranding ? primaryDark_kelm : tarvoBranding ? primaryDark_tarvo : accentGreenDark
    readonly property color accent: kelmBranding ? red_kelm : accentRed
    readonly property color accentDark: kelmBranding ? redDark_kelm : accentRedDark
    readonly property color accentLight: kelmBranding ? redLight_kelm : accentRedLight1

    // Text.
    readonly property color selectedTextColor: white
    readonly property color notSelectedTextColor: greyLight1
    readonly property color notSelectedClearTextColor: greyLight2
    readonly property color enabledTextColor: white
    readonly property color disabledTextColor: greyLight1
    readonly property color okTextColor: primary
    readonly property color errorTextColor: accent

    // Settings.
    readonly property color settingsHeaderBackgroundColor: white
    readonly property color settingsTabBackgroundColor: kelmBranding ? black1 : dark
    readonly property color settingsContentBackgroundColor: kelmBranding ? dark : dark1
    readonly property color settingsAlertBackgroundColor: kelmBranding ? black1 : dark
    readonly property color settingsAlertBorderColor: accentOrange
    readonly property color settingsSectionBarEnabledBackgroundColor: kelmBranding ? black_60 : black1_60
    readonly property color settingsSectionBarDisabledBackgroundColor: kelmBranding ? black_60 : black1_60
    readonly property color settingsSectionBarPressedBackgroundColor: primary
    readonly property color settingsSectionBarHoveredBackgroundColor: kelmBranding ? black1_70 : dark
    readonly property color settingsBackButtonEnabledBackgroundColor: kelmBranding ? black_60 : black1_60
    readonly property color settingsBackButtonPressedBackgroundColor: primary
    readonly property color settingsBackButtonHoveredBackgroundColor: kelmBranding ? black1_70 : dark
    readonly property color settingsComboBoxDefaultBackgroundColor: white
    readonly property color settingsComboBoxPressedBackgroundColor: greyLight2
    readonly property color settingsComboBoxHoveredBackgroundColor: kelmBranding ? greyLight3 : tarvoBranding ? listHover_tarvo
                                                                                                  : accentGreenLight3
    readonly property color settingsTextFieldDefaultBackgroundColor: white
    readonly property color settingsTextFieldDisabledBackgroundColor: greyLight3

    // Buttons.
    readonly property color primaryButtonDefaultColor: primary
    readonly property color primaryButtonDefaultTextColor: kelmBranding ? white : dark
    readonly property color primaryButtonHoverColor: primaryLight
    readonly property color primaryButtonHoverTextColor: kelmBranding || tarvoBranding ? white : dark
    readonly property color primaryButtonPressedColor: primaryDark
    readonly property color primaryButtonPressedTextColor: kelmBranding ? accentGreenLight : dark
    readonly property color secondaryButtonDefaultColor: kelmBranding ? transparent : white
    readonly property color secondaryButtonDefaultTextColor: kelmBranding ? white : dark
    readonly property color secondaryButtonDefaultBorderColor: white
    readonly property color secondaryButtonHoverColor: kelmBranding ? dark1_20 : greyLight3
    readonly property color secondaryButtonHoverTextColor: kelmBranding ? white : offWhite
    readonly property color secondaryButtonHoverBorderColor: kelmBranding ? white : greyLight1
    readonly property color secondaryButtonPressedColor: kelmBranding ? dark1_40 : greyLight1
    readonly property color secondaryButtonPressedTextColor: kelmBranding ? white : dark
    readonly property color secondaryButtonPressedBorderColor: kelmBranding ? white : greyLight1
    readonly property color tertiaryButtonDefaultColor: kelmBranding ? grey : dark1
    readonly property color tertiaryButtonHoverColor: kelmBranding ? greyLight1 : dark2
    readonly property color tertiaryButtonPressedColor: kelmBranding ? greyDark : dark
    readonly property color tertiaryButtonTextColor: white
    readonly property color accentButtonDefaultColor: accent
    readonly property color accentButtonHoverColor: accentLight
    readonly property color accentButtonPressedColor: accentDark
    readonly property color accentButtonTextColor: white
    readonly property color disabledButtonDefaultColor: greyLight1
    readonly property color disabledButtonTextColor: grey
    readonly property color successPopupColor: kelmBranding ? accentBlue : primary

    // Digit and radio buttons.
    readonly property color digitButtonEnabledColor: kelmBranding ? grey : dark1
    readonly property color digitButtonHoverColor: kelmBranding ? greyLight2 : dark2
    readonly property color digitButtonPressedColor: kelmBranding ? greyDark : dark
    readonly property color digitButtonDisabledColor: kelmBranding ? greyLight1 : grey
    readonly property color customRadioButtonEnabledColor: digitButtonEnabledColor
    readonly property color customRadioButtonHoverColor: digitButtonHoverColor
    readonly property color customRadioButtonPressedColor: digitButtonPressedColor
    readonly property color customRadioButtonDisabledColor: digitButtonDisabledColor

    // Dialogs and overlays.
    readonly property color modalDialogBackgroundColor: kelmBranding ? dark : dark1_90
    readonly property color lockSettingsBackgroundColor: dark_90
    readonly property color lockButtonDefaultColor: dark_30
    readonly property color lockButtonHoverColor: dark_60
    readonly property color lockButtonPressedColor: kelmBranding ? dark_70 : dark_80
    readonly property color toastBackground: black1_80
    readonly property color dropShadowColor: black_80
    readonly property color sessionPanelBackgroundColor: dark_90

    // Left panel.
    readonly property color leftPanelBackgroundColor: dark_90
    readonly property color leftPanelSeparatorColor: dark_four_30
    readonly property color navigationButtonDefaultColor: transparent
    readonly property color navigationButtonSelectedColor: dark2_60
    readonly property color navigationButtonHoveredColor: black1_20
    readonly property color collapseButtonBackgroundColor: dark
    readonly property color separatorBarColor: greyDark

    // Views.
    readonly property color localConnectionBackgroundColor: dark_90
    readonly property color presenterPanelBackgroundColor: dark
    readonly property color meetingIdIndicatorBackground: kelmBranding ? black1 : dark
    readonly property color fpsIndicatorBackgroundColor: black1_40
    readonly property color splitViewPanelBackground: kelmBranding ? black : dark
    readonly property color splitViewBottomBarBackground: dark
    readonly property color splitViewInviteBoxBackground: dark
    readonly property color splitViewSeparatorBarColor: kelmBranding ? greyDark_30 : black1
    readonly property color splitViewPresenterSlotOnBackground: kelmBranding ? black1_40 : black1
    readonly property color splitViewPresenterSlotOffBackground: kelmBranding ? black : black1_80
    readonly property color splitViewOverElementBackground: black1_90
    readonly property color splitViewAttendeeBackground: kelmBranding ? dark_90 : black1_80
    readonly property color videoPlaylistPanelBackgroundColor: kelmBranding ? dark_90 : black1_90
    readonly property color sharedItemsPanelBackgroundColor: kelmBranding ? dark_90 : black1_90
    readonly property color sharedItemsInstructionsBackgroundColor: kelmBranding ? dark_90 : dark1_80
    readonly property color attendeeEmptyDefaultColor: kelmBranding ? dark_90 : tarvoBranding ? dark_60 : black1_60
    readonly property color attendeeDelegateDefaultColor: kelmBranding ? dark_60 : dark_90
    readonly property color attendeeDelegatePressedColor: black1_60
    readonly property color attendeeDelegateHoveredColor: greyDark_70
    readonly property color fileBrowserBackgroundColor: dark2
    readonly property color fileBrowserFooterBackgroundColor: dark
    readonly property color fileBrowserSelectedElementColor: dark
    readonly property color webPanelTextFieldColor: offWhite
    readonly property color webPanelPageFieldColor: kelmBranding ? greyDark : grey
    readonly property color webPanelToolsBackgroundColor: dark
    readonly property color volumeBarColor: greyDark
    readonly property color volumePanelBackground: kelmBranding ? black1 : primary
    readonly property color progressBarForegroundColor: kelmBranding ? accentBlue : primary
    readonly property color progressBarBackgroundColor: offWhite
    readonly property color floatingWindowBackgroundColor: dark
    readonly property color floatingWindowShadowColorDefault: black_20
    readonly property color floatingWindowShadowColorPressed: black_20
    readonly property color floatingWindowMaximizeButtonColorDefault: black1_80
    readonly property color floatingWindowMaximizeButtonColorHovered: greyLight1
}
