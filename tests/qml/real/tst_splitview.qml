import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The grid views in the program's window over the real meeting, its
// split-view manager and real sessions whose outputs the home panel makes.
TestCase {
    id: testCase
    name: "SplitView"
    when: windowShown

    property var window: null
    property var joined: []

    function initTestCase() {
        // No meeting is made here: the splash, never shown, asks for none, and
        // the grid's states follow the meeting's split view alone.
        States.state = States.homeState
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(testCase)
        verify(window)
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() {
        if (window)
            window.destroy()
    }

    function init() {
        Receiver.settings.lobbyMode = false
        Receiver.settings.moderatorMode = false
        States.stats = false
    }

    function cleanup() {
        var box = inviteBox()
        if (box && box.opened)
            box.close()
        var modal = findChild(window, "pnlModalDialog")
        if (modal && modal.visible)
            modal.close()
        var panel = findChild(window, "pnlSessionPanel")
        if (panel && panel.visible)
            panel.close()
        Receiver.meeting.disableSplitView()
        for (var i = 0; i < joined.length; ++i)
            Receiver.meeting.removeUser(joined[i])
        joined = []
        tryCompare(Receiver.meeting.sessions, "count", 0)
        Receiver.settings.lobbyMode = false
    }

    // A connected session whose output the home panel made and bound.
    function join(uid, name) {
        var session = grid.join(uid, name === undefined ? uid : name)
        verify(session)
        joined.push(uid)
        tryVerify(function() { return session.getSurfaceItem() !== null }, 10000, "no output for " + uid)
        return session
    }

    function enterGrid(uids) {
        Receiver.meeting.enableSplitView()
        for (var i = 0; i < uids.length; ++i)
            Receiver.meeting.addSplitView(uids[i])
    }

    function slot(n) { return findChild(window, "pnlSplitViewSlot" + n) }
    function maximized() { return findChild(window, "pnlSplitViewMaximized") }
    function bottomBar() { return findChild(window, "pnlSplitViewBottomBar") }
    function inviteBox() { var bar = bottomBar(); return bar ? bar.inviteBox : null }
    function invitePage() { return findChild(window, "pnlSplitViewInvite") }
    // A bar just shown is laid out with its next frame.
    function clickInvite() {
        waitForRendering(window.contentItem)
        mouseClick(bottomBar().inviteButton)
    }
    function outputOf(session) { return session.getSurfaceItem().parent }

    // Every screen output in the window, wherever a view holds it.
    function outputs(item, found) {
        found = found || []
        if (item.objectName !== undefined && String(item.objectName).indexOf("screenOutput_") === 0)
            found.push(item)
        for (var i = 0; i < item.children.length; ++i)
            outputs(item.children[i], found)
        return found
    }
    function outputCount() { return outputs(window.contentItem).length }

    function rowButton(list, name) {
        for (var i = 0; i < list.contentItem.children.length; ++i) {
            var found = findChild(list.contentItem.children[i], name)
            if (found)
                return found
        }
        return null
    }

    // States and slots

    function test_the_grid_follows_the_sessions_in_it() {
        var a = join("grid-a", "Ann")
        var b = join("grid-b", "Bob")
        var c = join("grid-c", "Cem")
        var d = join("grid-d", "Dan")
        Receiver.meeting.enableSplitView()
        tryCompare(States, "state", "SplitViewInvite")
        verify(invitePage().visible)

        Receiver.meeting.addSplitView("grid-a")
        tryCompare(States, "state", "SplitViewForTwo")
        tryCompare(slot(0), "presenterSession", a)
        compare(slot(0).sessionName, "Ann")
        compare(slot(1).presenterSession, null)
        verify(slot(1).attendees.visible)
        compare(slot(1).attendees.imageSize, Qt.size(320, 140))
        verify(slot(1).attendees.imageVisible)
        verify(!slot(2).visible)

        Receiver.meeting.addSplitView("grid-b")
        tryCompare(slot(1), "presenterSession", b)
        compare(States.state, "SplitViewForTwo")

        Receiver.meeting.addSplitView("grid-c")
        tryCompare(States, "state", "SplitViewForFour")
        tryCompare(slot(2), "presenterSession", c)
        compare(slot(3).presenterSession, null)
        // Dan waits outside: one more may come in.
        compare(findChild(slot(3).attendees, "txtSplitViewMainSubtitle2").text, Strings.splitViewAddOneMoreTitle)
        verify(!slot(3).attendees.imageVisible)
        verify(!findChild(slot(3).attendees, "imgSplitViewMain").visible)

        Receiver.meeting.addSplitView("grid-d")
        tryCompare(slot(3), "presenterSession", d)
        for (var i = 0; i < 4; ++i)
            verify(outputOf([a, b, c, d][i]).parent === slot(i).presenter.screenOutputHolder, "slot " + i)
    }

    function test_four_in_the_grid_disable_every_invite() {
        join("full-1"); join("full-2"); join("full-3"); join("full-4"); join("full-5")
        enterGrid(["full-1", "full-2", "full-3"])
        tryCompare(States, "state", "SplitViewForFour")
        var bar = bottomBar()
        clickInvite()
        tryCompare(inviteBox(), "opened", true)
        var others = inviteBox().otherList
        tryVerify(function() { return rowButton(others, "splitViewAddAttendeeButton1") !== null })
        verify(rowButton(others, "splitViewAddAttendeeButton1").enabled)
        Receiver.meeting.addSplitView("full-4")
        tryCompare(Receiver.meeting.splitView.sessionsIn, "numItems", 4)
        tryVerify(function() { return rowButton(others, "splitViewAddAttendeeButton1") !== null })
        verify(!rowButton(others, "splitViewAddAttendeeButton1").enabled)
        compare(findChild(inviteBox().contentItem, "txtSplitViewAddedToGridNumber").text, "(4/4)")
        // A fifth cannot come in even when asked.
        Receiver.meeting.addSplitView("full-5")
        compare(Receiver.meeting.splitView.sessionsIn.numItems, 4)
    }

    function test_maximizing_moves_the_one_output_and_restoring_moves_it_back() {
        var a = join("max-a", "Ann")
        var b = join("max-b", "Bob")
        enterGrid(["max-a", "max-b"])
        tryCompare(slot(1), "presenterSession", b)
        var output = outputOf(b)
        var count = outputCount()
        compare(count, 2)
        verify(output.parent === slot(1).presenter.screenOutputHolder)

        mouseClick(findChild(slot(1), "SplitViewPresenterMinMax"))
        tryCompare(States, "state", "SplitViewMaximized")
        compare(Receiver.meeting.splitView.maximizedSession, b)
        for (var i = 0; i < 4; ++i)
            compare(slot(i).presenterSession, null, "slot " + i)
        tryVerify(function() { return output.parent === maximized().presenter.screenOutputHolder })
        verify(outputOf(b) === output)
        compare(maximized().presenter.currentScreenOutput, output)
        compare(outputCount(), count)

        mouseClick(findChild(maximized(), "SplitViewPresenterMinMax"))
        tryCompare(States, "state", "SplitViewForTwo")
        tryCompare(slot(1), "presenterSession", b)
        compare(slot(0).presenterSession, a)
        tryVerify(function() { return output.parent === slot(1).presenter.screenOutputHolder })
        compare(slot(1).presenter.currentScreenOutput, output)
        verify(outputOf(b) === output)
        compare(outputCount(), count)
    }

    // The presenter view's stack sizes its outputs itself and takes their
    // anchors; a grid picture of a session that presented before fills its
    // place all the same.
    function test_an_output_the_presenter_view_held_fills_its_place() {
        var a = join("lent-a", "Ann")
        join("lent-b", "Bob")
        var output = outputOf(a)
        var panel = findChild(window, "pnlPresenter")
        panel.presenter = a
        compare(output.parent, findChild(window, "pnlPresenterPicture").screenOutputHolder)
        panel.presenter = Qt.binding(function() { return Receiver.meeting.presenter })

        enterGrid(["lent-a", "lent-b"])
        tryCompare(slot(0), "presenterSession", a)
        var fills = function(holder) {
            return output.parent === holder && holder.width > 0 && output.x === 0 && output.y === 0
                && output.width === holder.width && output.height === holder.height
        }
        var place = slot(0).presenter.screenOutputHolder
        tryVerify(function() { return fills(place) }, 5000,
                  "output " + output.width + "x" + output.height + " in a place of " + place.width + "x" + place.height)

        mouseClick(findChild(slot(0), "SplitViewPresenterMinMax"))
        tryCompare(States, "state", "SplitViewMaximized")
        var whole = maximized().presenter.screenOutputHolder
        tryVerify(function() { return fills(whole) }, 5000)
        mouseClick(findChild(maximized(), "SplitViewPresenterMinMax"))
        tryCompare(States, "state", "SplitViewForTwo")
        tryVerify(function() { return fills(place) }, 5000)
    }

    function test_close_takes_the_session_out_of_the_grid_with_a_toast() {
        join("close-a", "<b>Ann</b>")
        join("close-b", "Bob")
        enterGrid(["close-a", "close-b"])
        tryCompare(slot(0), "sessionUid", "close-a")
        mouseClick(findChild(slot(0), "SplitViewPresenterClose"))
        tryCompare(Receiver.meeting.splitView.sessionsIn, "numItems", 1)
        verify(!Receiver.meeting.getSession("close-a").splitView)
        var toast = findChild(window, "txtToast")
        tryVerify(function() { return toast.text.indexOf("&lt;b&gt;Ann&lt;/b&gt;") >= 0 })
        verify(toast.text.indexOf("<b>") < 0)
        tryCompare(slot(0), "sessionUid", "close-b")

        // And from the maximized view.
        mouseClick(findChild(slot(0), "SplitViewPresenterMinMax"))
        tryCompare(States, "state", "SplitViewMaximized")
        mouseClick(findChild(maximized(), "SplitViewPresenterClose"))
        tryCompare(States, "state", "SplitViewInvite")
        compare(Receiver.meeting.splitView.sessionsIn.numItems, 0)
    }

    function test_a_screen_off_shows_the_name_and_the_waiting_text() {
        var a = join("off-a", "Ann")
        enterGrid(["off-a"])
        tryCompare(slot(0), "presenterSession", a)
        a.screenEnabled = false
        var waiting = findChild(slot(0), "txtSplitViewWaitingOnAttendee")
        tryVerify(function() { return waiting.visible })
        compare(findChild(slot(0), "txtSplitViewWaitingOnAttendeeName").text, "Ann")
        verify(!slot(0).presenter.visible)
        a.screenEnabled = true
        tryVerify(function() { return slot(0).presenter.visible })
    }

    function test_a_session_that_leaves_empties_its_slot() {
        var a = join("gone-a", "Ann")
        join("gone-b", "Bob")
        enterGrid(["gone-a", "gone-b"])
        tryCompare(slot(1), "sessionUid", "gone-b")
        var count = outputCount()
        Receiver.meeting.removeUser("gone-b")
        tryCompare(slot(1), "presenterSession", null)
        tryCompare(Receiver.meeting.splitView.sessionsIn, "numItems", 1)
        tryVerify(function() { return findChild(window, "txtToast").text.indexOf("Bob") >= 0 })
        // Its output went with it; no view keeps a dangling item.
        tryVerify(function() { return outputCount() === count - 1 })
        compare(slot(0).presenterSession, a)
        verify(slot(1).attendees.visible)
    }

    // Leaving

    function test_the_invite_page_exit_leaves_at_once() {
        Receiver.meeting.enableSplitView()
        tryCompare(States, "state", "SplitViewInvite")
        mouseClick(invitePage().exitButton)
        compare(Receiver.meeting.status, Meeting.MeetingIdle)
        verify(!findChild(window, "pnlModalDialog").visible)
    }

    function test_the_bottom_bar_exit_asks_first() {
        join("exit-a")
        enterGrid(["exit-a"])
        tryCompare(States, "state", "SplitViewForTwo")
        mouseClick(bottomBar().exitButton)
        var modal = findChild(window, "pnlModalDialog")
        tryCompare(modal, "opened", true)
        compare(modal.title, Strings.splitViewExitDialogTitle)
        compare(modal.buttons, Dialog.No | Dialog.Cancel)
        compare(Receiver.meeting.status, Meeting.MeetingSplitView)
        var no = findChild(modal, "btnModalDialogNo")
        compare(no.text, Strings.splitViewExitDialogAccept)
        waitForRendering(window.contentItem)
        mouseClick(no)
        tryCompare(Receiver.meeting, "status", Meeting.MeetingIdle)
    }

    // The home panel's entry

    Component {
        id: entryHost
        Item {
            width: 400
            height: 200
            SplitViewSlot {}
        }
    }

    function test_the_home_slot_enters_the_grid() {
        compare(States.state, "Home")
        // The entry sits in the home panel's attendee column, shown in moderator mode.
        var entry = findChild(window, "btnSplitViewSlot")
        verify(entry)
        compare(entry.parent.objectName, "pnlAttendeesColumn")
        Receiver.settings.moderatorMode = false
        verify(!entry.visible)
        var host = createTemporaryObject(entryHost, window.contentItem)
        var button = host.children[0]
        compare(button.width, 400)
        waitForRendering(host)
        mouseClick(button)
        tryCompare(States, "state", "SplitViewInvite")
    }

    // Lists and the invite box

    function test_rows_outside_the_box_invite_and_remove() {
        join("row-a", "Ann")
        Receiver.meeting.enableSplitView()
        tryCompare(States, "state", "SplitViewInvite")
        var list = findChild(invitePage(), "lstSplitViewAttendees")
        tryVerify(function() { return list.visible && rowButton(list, "splitViewAddAttendeeButton1") !== null })
        mouseClick(rowButton(list, "splitViewAddAttendeeButton1"))
        tryCompare(Receiver.meeting.splitView.sessionsIn, "numItems", 1)
        tryCompare(States, "state", "SplitViewForTwo")
    }

    function test_a_row_in_the_box_opens_the_session_panel_and_closes_the_box() {
        join("box-a", "Ann")
        join("box-b", "Bob")
        enterGrid(["box-a"])
        tryCompare(States, "state", "SplitViewForTwo")
        var button = bottomBar().inviteButton
        clickInvite()
        var box = inviteBox()
        tryCompare(box, "opened", true)
        // Pressed look while open, hover ignored.
        compare(button.currentColor, button.pressedColor)
        verify(!button.hoverEnabled)
        var remove = null
        tryVerify(function() { remove = rowButton(box.addedList, "splitViewRemoveAttendeeButton1"); return remove !== null })
        tryVerify(function() { return box.addedList.height === 56 && box.otherList.height === 56 })
        waitForRendering(window.contentItem)
        mouseClick(remove)
        tryCompare(box, "opened", false)
        var panel = findChild(window, "pnlSessionPanel")
        tryCompare(panel, "visible", true)
        compare(panel.session.uid, "box-a")
        // Still in the grid: the box asks nothing of the meeting.
        compare(Receiver.meeting.splitView.sessionsIn.numItems, 1)
        compare(button.currentColor, button.defaultColor)
        panel.close()

        clickInvite()
        tryCompare(box, "opened", true)
        var invite = null
        tryVerify(function() { invite = rowButton(box.otherList, "splitViewAddAttendeeButton1"); return invite !== null })
        tryVerify(function() { return box.addedList.height === 56 && box.otherList.height === 56 })
        waitForRendering(window.contentItem)
        mouseClick(invite)
        tryCompare(box, "opened", false)
        tryCompare(panel, "visible", true)
        compare(panel.session.uid, "box-b")
        compare(Receiver.meeting.splitView.sessionsIn.numItems, 1)
    }

    function test_the_box_closes_outside_the_two_grid_states() {
        join("shut-a")
        enterGrid(["shut-a"])
        tryCompare(States, "state", "SplitViewForTwo")
        clickInvite()
        tryCompare(inviteBox(), "opened", true)
        clickInvite()
        tryCompare(inviteBox(), "opened", false)
        clickInvite()
        tryCompare(inviteBox(), "opened", true)
        Receiver.meeting.setSplitViewMaximizedSession("shut-a")
        tryCompare(States, "state", "SplitViewMaximized")
        tryCompare(inviteBox(), "opened", false)
    }

    function test_a_hidden_list_has_no_model_and_a_new_model_keeps_the_scroll() {
        for (var i = 0; i < 6; ++i)
            join("list-" + i)
        Receiver.meeting.enableSplitView()
        tryCompare(States, "state", "SplitViewInvite")
        var list = findChild(invitePage(), "lstSplitViewAttendees")
        tryVerify(function() { return list.visible && list.model !== null })
        compare(list.height, Math.min(list.maxCellsToGrow * 56, 6 * 56 + 5))
        // The box is closed, so its lists are hidden: no model.
        var others = inviteBox().otherList
        compare(others.model, null)

        Receiver.meeting.addSplitView("list-0")
        tryCompare(States, "state", "SplitViewForTwo")
        // The invite page's list went with its page.
        tryCompare(list, "model", null)
        clickInvite()
        tryCompare(inviteBox(), "opened", true)
        tryVerify(function() { return others.model !== null && others.count === 5 })
        // Four rows show of five: the user scrolls to the last.
        compare(others.height, 4 * 56)
        var end = others.contentHeight - others.height
        verify(end > 0)
        others.contentY = end
        others.movementEnded()
        // Closing and opening again gives the list its model anew, where the user left it.
        clickInvite()
        tryCompare(inviteBox(), "opened", false)
        tryCompare(others, "model", null)
        clickInvite()
        tryCompare(inviteBox(), "opened", true)
        tryVerify(function() { return others.model !== null && others.count === 5 })
        compare(others.contentY, end)
    }

    function test_the_list_grows_to_the_meeting_limit_outside_lobby_mode() {
        var list = findChild(invitePage(), "lstSplitViewAttendees")
        compare(list.maxCellsToGrow, Receiver.config.userLimit())
        Receiver.settings.lobbyMode = true
        compare(list.maxCellsToGrow, Style.lobbyMaxAttendeeListSize)
    }

    // Statistics per slot in the grid states

    function test_statistics_show_per_slot_in_the_grid() {
        var a = join("stats-a", "Ann")
        enterGrid(["stats-a"])
        tryCompare(slot(0), "presenterSession", a)
        States.stats = true
        var stats = findChild(slot(0), "pnlSessionStats")
        tryVerify(function() { return stats.visible })
        compare(stats.session, a)
        States.stats = false
    }

    // The text block of the invite page and of empty slots

    function test_the_text_block_settings_data() {
        var rows = []
        var add = function(page, lobby, setting, expected) {
            rows.push({tag: page + (lobby ? " lobby " : " ") + setting, page: page, lobby: lobby,
                       setting: setting, expected: expected})
        }
        // The invite page without sessions, and with one waiting.
        add("invite", false, "imageSize", Qt.size(320, 140))
        add("invite", false, "imageSource", Assets.noConnectionsGrid)
        add("invite", true, "imageSource", Assets.iconParticipantListEmpty)
        add("invite", false, "imageVisible", true)
        add("invite+1", false, "imageVisible", false)
        add("invite", false, "titleSize", 28)
        add("invite", false, "sessionsOutTitle", Strings.splitViewSomeoneConnectedTitle)
        add("invite", true, "sessionsOutTitle", Strings.splitViewSomeoneConnectedTitle)
        add("invite", false, "noSessionsOutTitle", Strings.splitViewNoConnectionsTitle)
        add("invite", true, "noSessionsOutTitle", Strings.lobbyListEmptyTitle)
        add("invite", false, "titleVisible", true)
        add("invite", true, "titleVisible", true)
        add("invite+1", false, "titleVisible", true)
        add("invite+1", true, "titleVisible", false)
        add("invite", false, "subtitleColor", Style.notSelectedTextColor)
        add("invite", false, "subtitle", Strings.lobbyListEmptySubtitle)
        add("invite", true, "subtitle", Strings.lobbyListEmptySubtitle)
        add("invite", true, "participantCountVisible", false)
        add("invite+1", false, "participantCountVisible", false)
        add("invite+1", true, "participantCountVisible", true)
        // The empty slot 1 with one in the grid, and slot 3 with three in and one waiting.
        add("slot2", false, "imageSize", Qt.size(320, 140))
        add("slot4", false, "imageSize", Qt.size(150, 80))
        add("slot2", false, "imageSource", Assets.connectionsGrid)
        add("slot4", false, "imageSource", Assets.connectionsGridSmall)
        add("slot2", true, "imageSource", Assets.iconParticipantListEmpty)
        add("slot4", true, "imageSource", Assets.iconParticipantListEmpty)
        add("slot2", false, "imageVisible", true)
        add("slot4", false, "imageVisible", false)
        add("slot2", false, "titleSize", 24)
        add("slot2+1", false, "sessionsOutTitle", Strings.splitViewAddAttendeesTitle)
        add("slot2+1", true, "sessionsOutTitle", Strings.lobbySplitViewAddAttendeesTitle)
        add("slot4", false, "sessionsOutTitle", Strings.splitViewAddOneMoreTitle)
        add("slot4", true, "sessionsOutTitle", Strings.lobbySplitViewAddOneMoreTitle)
        add("slot2", false, "noSessionsOutTitle", Strings.splitViewWaitingOnAttendeesTitle)
        add("slot2", true, "noSessionsOutTitle", Strings.splitViewWaitingOnAttendeesTitle)
        add("slot2", false, "titleVisible", true)
        add("slot2", true, "titleVisible", true)
        add("slot2", false, "subtitleColor", Style.notSelectedClearTextColor)
        add("slot2", false, "subtitle", Strings.splitViewWaitingOnAttendeesSubtitle)
        add("slot2", true, "subtitle", Strings.lobbyListEmptySubtitle)
        add("slot2", false, "participantCountVisible", false)
        add("slot4", true, "participantCountVisible", false)
        return rows
    }

    function test_the_text_block_settings(data) {
        Receiver.settings.lobbyMode = data.lobby
        var block
        if (data.page.indexOf("invite") === 0) {
            if (data.page === "invite+1")
                join("text-out")
            Receiver.meeting.enableSplitView()
            tryCompare(States, "state", "SplitViewInvite")
            block = invitePage().attendees
        } else if (data.page.indexOf("slot2") === 0) {
            join("text-in")
            if (data.page === "slot2+1")
                join("text-out")
            enterGrid(["text-in"])
            tryCompare(States, "state", "SplitViewForTwo")
            block = slot(1).attendees
        } else {
            join("text-1"); join("text-2"); join("text-3"); join("text-out")
            enterGrid(["text-1", "text-2", "text-3"])
            tryCompare(States, "state", "SplitViewForFour")
            block = slot(3).attendees
        }
        var value = block[data.setting]
        if (data.setting === "imageSource")
            compare(String(value), String(data.expected))
        else
            compare(value, data.expected)
    }
}
