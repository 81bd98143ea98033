import QtQuick 2.15
import "qrc:/qml"
import "Probes.js" as Probes

// Every common control in its default, hover, pressed and disabled state, and
// checked, selected or active where it has one. Hover is set only where the
// colours are assigned (the coloured buttons): the others follow the pointer.
Rectangle {
    id: scene
    color: Style.dark

    readonly property int originX: 10
    readonly property int originY: 10
    readonly property int nameWidth: 170
    readonly property int cellWidth: 340
    readonly property var looks: ["default", "hover", "pressed", "disabled", "checked"]

    property var probes: [[originX + nameWidth + 3, originY + 3, Probes.opaque(Style.primaryButtonDefaultColor), 3],
                          [originX + nameWidth + 3 * cellWidth + 3, originY + 3, Probes.opaque(Style.disabledButtonDefaultColor), 3]]

    // Puts a made control into one of the states.
    function apply(item, state, checkedProperty) {
        if (state === "hover" && item.showHover)
            item.showHover()
        else if (state === "pressed" && item.showPressed)
            item.showPressed()
        else if (state === "pressed")
            item.down = true
        else if (state === "disabled")
            item.enabled = false
        else if (state === "checked")
            item[checkedProperty] = true
    }

    readonly property var rows: [
        { name: "PrimaryButton", component: primary, checked: "" },
        { name: "SecondaryButton", component: secondary, checked: "" },
        { name: "TertiaryButton", component: tertiary, checked: "" },
        { name: "AccentButton", component: accent, checked: "" },
        { name: "BackSettingsButton", component: back, checked: "" },
        { name: "CheckableButton", component: checkable, checked: "selected" },
        { name: "CustomRadioButton", component: radio, checked: "checked" },
        { name: "DigitButton", component: digit, checked: "" },
        { name: "IconButton", component: icon, checked: "checked" },
        { name: "LinkButton", component: link, checked: "" },
        { name: "MenuButton", component: menuRow, checked: "" },
        { name: "NavigationButton", component: navigation, checked: "active" },
        { name: "ToolButton", component: tool, checked: "active" },
        { name: "OptionButton", component: option, checked: "checked" },
        { name: "SectionBar", component: section, checked: "" },
        { name: "ComboBoxControl", component: combo, checked: "" }
    ]

    Component { id: primary; PrimaryButton { text: "Primary" } }
    Component { id: secondary; SecondaryButton { text: "Secondary" } }
    Component { id: tertiary; TertiaryButton { text: "Tertiary" } }
    Component { id: accent; AccentButton { text: "Accent" } }
    Component { id: back; BackSettingsButton { text: "Back" } }
    Component { id: checkable; CheckableButton { width: 330; text: "Checkable" } }
    Component { id: radio; CustomRadioButton { width: 330; text: "Radio" } }
    Component { id: digit; DigitButton { text: "7" } }
    Component { id: icon; IconButton { checkable: true; defaultImage: Assets.iconHomeDefault; hoverImage: Assets.iconHomeFocus; text: "Icon" } }
    Component { id: link; LinkButton { text: "A link" } }
    Component { id: menuRow; MenuButton { text: "Menu row" } }
    Component { id: navigation; NavigationButton { defaultImage: Assets.iconHomeDefault; activeImage: Assets.iconHomeFocus; text: "Navigation" } }
    Component { id: tool; ToolButton { defaultImage: Assets.iconWhiteboardDefault; activeImage: Assets.iconWhiteboardFocus; text: "Tool" } }
    Component { id: option; OptionButton { checkable: true; imageDefault: Assets.iconPowerDefault; imageFocus: Assets.iconPowerFocus; text: "Option" } }
    Component { id: section; SectionBar { width: 330; imgChecked: Assets.iconCheckPrimary; textTitle: "Section"; textDetail: "Detail" } }
    Component { id: combo; ComboBoxControl { width: 330; sectionTitle: "Combo"; comboBoxModel: [Strings.generalTabTitleMenu, Strings.displayTabTitleMenu] } }

    Column {
        x: scene.originX
        y: scene.originY
        spacing: 4

        Repeater {
            model: scene.rows
            Row {
                id: row
                property var entry: modelData
                Text {
                    width: scene.nameWidth
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.entry.name
                    color: Style.greyLight2
                    font.pixelSize: 14
                }
                Repeater {
                    model: scene.looks
                    Item {
                        width: scene.cellWidth
                        height: cell.item ? cell.item.height : 0
                        Loader {
                            id: cell
                            active: modelData !== "checked" || row.entry.checked !== ""
                            sourceComponent: row.entry.component
                            onLoaded: scene.apply(item, modelData, row.entry.checked)
                        }
                    }
                }
            }
        }

        Row {
            spacing: 30
            Text {
                width: scene.nameWidth - 30
                anchors.verticalCenter: parent.verticalCenter
                text: "Others"
                color: Style.greyLight2
                font.pixelSize: 14
            }
            ProgressSlider { width: 300; player: null; to: 100; value: 40; anchors.verticalCenter: parent.verticalCenter }
            Spinner { anchors.verticalCenter: parent.verticalCenter }
            VerticalSeparator { anchors.verticalCenter: parent.verticalCenter }
            ImageTextContainer {
                anchors.verticalCenter: parent.verticalCenter
                color: Style.dark2
                image: Assets.iconCheckPrimary
                text: "Image and text"
            }
            Item {
                width: 192
                height: 108
                BackgroundImage { setting: "" }
            }
            Item {
                id: powerButton
                width: 60
                height: 40
                anchors.bottom: parent.bottom
                PopupMenu {
                    id: powerMenu
                }
            }
        }
    }

    // Pop-ups open once the scene stands in its window.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            powerMenu.open()
        }
    }
}
