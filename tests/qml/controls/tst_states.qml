import QtQuick 2.15
import QtTest 1.15
import Screen 1.0
import "qrc:/qml"

// The looks the state-following controls choose: the first state that holds wins.
Item {
    id: root
    width: 800
    height: 400

    NavigationButton {
        id: navigation
        defaultImage: Assets.iconHomeDefault
        activeImage: Assets.iconHomeFocus
        disableImage: Assets.iconWhiteboardInactive
    }
    ToolButton {
        id: tool
        x: 200
        defaultImage: Assets.iconHomeDefault
    }
    IconButton {
        id: icon
        x: 400
        checkable: true
        defaultImage: Assets.iconHomeDefault
        hoverImage: Assets.iconHomeFocus
    }
    SectionBar {
        id: section
        y: 200
        imgChecked: Assets.iconCheckPrimary
        imgCheckedFocus: Assets.iconCheckFocus
        textTitle: "Title"
    }

    TestCase {
        name: "ControlStates"
        when: windowShown

        function init() {
            for (var i = 0; i < 2; ++i) {
                var button = [navigation, tool][i]
                button.enabled = true
                button.down = undefined
                button.active = false
                button.pressedState = true
            }
            icon.enabled = true
            icon.checked = false
            icon.down = undefined
        }

        function test_navigation_data() {
            return [
                { tag: "default", look: "default" },
                { tag: "active", active: true, look: "active" },
                { tag: "pressed", down: true, look: "pressed" },
                { tag: "pressed while active", down: true, active: true, look: "pressed" },
                { tag: "pressed without its state", down: true, pressedState: false, active: true, look: "active" },
                { tag: "disabled wins", enabled: false, down: true, active: true, look: "disabled" }
            ]
        }

        function test_navigation(data) {
            navigation.active = data.active === true
            navigation.pressedState = data.pressedState !== false
            navigation.enabled = data.enabled !== false
            if (data.down)
                navigation.down = true
            compare(navigation.look, data.look)
        }

        function test_bar_only_while_active_and_wanted() {
            var bar = navigation.background.children[0]
            compare(bar.visible, false)
            navigation.active = true
            compare(bar.visible, true)
            navigation.showBar = false
            compare(bar.visible, false)
            navigation.showBar = true
            tool.active = true
            compare(tool.background.children[0].visible, false)
            compare(tool.implicitHeight, Utils.scale(75))
            compare(navigation.implicitHeight, Utils.scale(90))
        }

        function test_icon_data() {
            return [
                { tag: "default", highlighted: false },
                { tag: "pressed", down: true, highlighted: true },
                { tag: "checked", checked: true, down: true, highlighted: false },
                { tag: "disabled", enabled: false, down: true, highlighted: false }
            ]
        }

        function test_icon(data) {
            icon.checked = data.checked === true
            icon.enabled = data.enabled !== false
            if (data.down)
                icon.down = true
            compare(icon.highlighted, data.highlighted)
            var image = icon.contentItem.children[0]
            compare(image.source, data.highlighted ? icon.hoverImage : icon.defaultImage)
        }

        function test_section_bar_pressed_shows_the_focus_check() {
            var check = section.contentItem.children[0]
            compare(check.source, section.imgChecked)
            section.down = true
            compare(check.source, section.imgCheckedFocus)
            section.down = undefined
            section.enabled = false
            compare(section.textColor, Style.grey)
        }
    }
}
