import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Screen 1.0
import "qrc:/qml"

// The question box: dropped requests, each action at most once, and the
// buttons and bar each button set shows.
Item {
    id: root
    width: 1200
    height: 900

    ModalDialog {
        id: dialog
    }

    TestCase {
        name: "ModalDialog"
        when: windowShown

        property var calls: []

        function record(name) {
            return function() { calls.push(name) }
        }

        function init() {
            calls = []
            fixture.markLog()
        }

        function cleanup() {
            if (dialog.visible)
                dialog.close()
            tryCompare(dialog, "visible", false)
        }

        function button(name) {
            return findChild(dialog.contentItem, name)
        }

        // After the layout has placed the buttons.
        function click(name) {
            var target = button(name)
            verify(target && target.visible, name)
            waitForRendering(dialog.contentItem)
            mouseClick(target)
            tryCompare(dialog, "visible", false)
        }

        function test_a_request_while_open_is_dropped() {
            dialog.show("First", "One", "Go", Dialog.Yes | Dialog.Cancel, record("accept 1"), record("cancel 1"))
            dialog.show("Second", "Two", "Go", Dialog.Yes | Dialog.Cancel, record("accept 2"), record("cancel 2"))
            compare(fixture.logCount("Dialog already opened Second"), 1)
            dialog.showWithSubtitle("Third", "Three", "Sub", "Go", Dialog.Yes, record("accept 3"))
            compare(fixture.logCount("Dialog already opened"), 2)
            compare(dialog.title, "First")
            click("btnModalDialogYes")
            compare(calls, ["accept 1"])
        }

        // Across requests each action runs once, cancel actions only on Cancel.
        function test_actions_data() {
            return [
                { tag: "accept, accept", clicks: ["btnModalDialogYes", "btnModalDialogYes"], calls: ["accept 1", "accept 2"] },
                { tag: "cancel, accept", clicks: ["btnModalDialogCancel", "btnModalDialogYes"], calls: ["cancel 1", "accept 2"] },
                { tag: "accept, cancel", clicks: ["btnModalDialogYes", "btnModalDialogCancel"], calls: ["accept 1", "cancel 2"] },
                { tag: "No accepts", clicks: ["btnModalDialogNo", "btnModalDialogNo"], calls: ["accept 1", "accept 2"] }
            ]
        }

        function test_actions(data) {
            var set = data.clicks[0] === "btnModalDialogNo" ? Dialog.No | Dialog.Cancel : Dialog.Yes | Dialog.Cancel
            for (var i = 0; i < data.clicks.length; ++i) {
                var n = i + 1
                dialog.show("Request " + n, "", "Go", set, record("accept " + n), record("cancel " + n))
                click(data.clicks[i])
            }
            compare(calls, data.calls)
        }

        function test_without_actions() {
            dialog.show("Plain", "Text", "Ok", Dialog.Yes)
            click("btnModalDialogYes")
            dialog.show("Next", "", "Ok", Dialog.Yes | Dialog.Cancel, record("accept"))
            click("btnModalDialogCancel")
            compare(calls, [])
        }

        function test_buttons_and_bar_data() {
            return [
                { tag: "Yes", set: Dialog.Yes, yes: true, no: false, cancel: false, bar: Style.primary },
                { tag: "Yes, Cancel", set: Dialog.Yes | Dialog.Cancel, yes: true, no: false, cancel: true, bar: Style.primary },
                { tag: "No", set: Dialog.No, yes: false, no: true, cancel: false, bar: Style.accent },
                { tag: "No, Cancel", set: Dialog.No | Dialog.Cancel, yes: false, no: true, cancel: true, bar: Style.accent }
            ]
        }

        function test_buttons_and_bar(data) {
            dialog.showWithSubtitle("Title", "Message", "Subtitle", "Act", data.set)
            compare(button("btnModalDialogYes").visible, data.yes)
            compare(button("btnModalDialogNo").visible, data.no)
            compare(button("btnModalDialogCancel").visible, data.cancel)
            compare(button(data.no ? "btnModalDialogNo" : "btnModalDialogYes").text, "Act")
            compare(button("btnModalDialogCancel").text, Strings.cancel)
            var bar = findChild(dialog.background, "pnlModalDialogBar")
            compare(bar.visible, Style.modalDialogEffects)
            verify(Qt.colorEqual(bar.color, data.bar))
            compare(dialog.subtitle, "Subtitle")
        }

        function test_button_widths() {
            dialog.show("Title", "Message", "Act", Dialog.Yes | Dialog.Cancel)
            var content = dialog.availableWidth
            var spacing = Utils.scale(15)
            var cancelWidth = 0.4 * (content - Utils.scale(50) - spacing)
            tryVerify(function() { return Math.abs(button("btnModalDialogCancel").width - cancelWidth) < 1 })
            verify(Math.abs(button("btnModalDialogYes").width - (content - Utils.scale(50) - spacing - cancelWidth)) < 1)
            var yes = button("btnModalDialogYes")
            compare(button("btnModalDialogCancel").x - (yes.x + yes.width), spacing)
        }

        // The box is as high as its texts and buttons, whether the texts wrap or not.
        function test_height_fits_the_content_data() {
            return [
                { tag: "one line each", title: Strings.shutDownTitle, message: Strings.willEndMeeting },
                { tag: "clear whiteboard", title: Strings.clearWhiteboardTitle, message: Strings.clearWhiteboardMessage },
                { tag: "change language", title: Strings.languageSettingsChangeLanguageDialogTitle.arg("English"),
                  message: Strings.languageSettingsChangeLanguageDialogMessage.arg("English") },
                { tag: "remove item", title: Strings.videoSharedItemsRemoveItemDialogTitle.arg("video"),
                  message: Strings.videoPlayListRemoveItemDialogWarning }
            ]
        }

        function test_height_fits_the_content(data) {
            dialog.show(data.title, data.message, "Act", Dialog.Yes | Dialog.Cancel)
            tryCompare(dialog, "opened", true)
            waitForRendering(dialog.contentItem)
            var title = findChild(dialog.contentItem, "txtModalDialogTitle")
            var message = findChild(dialog.contentItem, "txtModalDialogMessage")
            // Wrapped at the content's width: as high as its lines.
            compare(title.width, dialog.availableWidth)
            compare(title.height, title.lineCount * Math.ceil(title.contentHeight / title.lineCount))
            var expected = 2 * Utils.scale(25) + title.contentHeight + Utils.scale(25) + message.contentHeight
                + Utils.scale(40) + button("btnModalDialogYes").height + Utils.scale(5)
            verify(Math.abs(dialog.height - expected) <= 3, data.tag + ": " + dialog.height + " for " + expected)
            // The title starts at the padding, the buttons end 5 above it.
            var top = title.mapToItem(dialog.contentItem, 0, 0).y
            verify(Math.abs(top) <= 1, "title at " + top)
            var yes = button("btnModalDialogYes")
            var bottom = yes.mapToItem(dialog.contentItem, 0, yes.height).y
            verify(Math.abs(dialog.availableHeight - Utils.scale(5) - bottom) <= 1, "buttons end at " + bottom)
        }

        // Neither clicks outside nor Escape close it.
        function test_modal() {
            dialog.show("Title", "Message", "Act", Dialog.Yes, record("accept"))
            mouseClick(root, 5, 5)
            keyClick(Qt.Key_Escape)
            verify(dialog.visible)
            compare(calls, [])
        }
    }
}
