import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The session management page: unlimited connections, moderator mode, the
// floating meeting identifier and the integrated whiteboard.
Column {
    id: sessions

    readonly property bool lobbyVisibleInfo: lobbyRow.popup.visible
    readonly property bool moderatorVisibleInfo: moderatorRow.popup.visible
    readonly property bool floatingIDVisibleInfo: floatingRow.popup.visible
    readonly property bool whiteboardVisibleInfo: whiteboardRow.popup.visible
    readonly property bool visibleInfo: lobbyVisibleInfo || moderatorVisibleInfo || floatingIDVisibleInfo
                                        || whiteboardVisibleInfo
    readonly property real topMarginInfo: moderatorVisibleInfo ? pair.y + moderatorRow.y
                                        : floatingIDVisibleInfo ? floatingRow.y
                                        : lobbyVisibleInfo ? pair.y + lobbyRow.y
                                        : whiteboardVisibleInfo ? whiteboardRow.y : 0

    readonly property bool acceptsChanges: visible && States.state !== States.welcomeState

    spacing: Utils.scale(20)

    // Title, paragraphs and button of the question for a row turned on or off.
    function question(row, on) {
        if (row === "lobby")
            return on ? [Strings.lobbyEnableNewMeetingTitle,
                         Strings.moderatorModeEnableNewMeetingMessageFirstParagraph + "\n\n"
                         + Strings.lobbyEnableNewMeetingMessageSecondParagraph,
                         Strings.moderatorModeEnableButtonOk]
                      : [Strings.lobbyDisableNewMeetingTitle,
                         Strings.moderatorModeDisableNewMeetingMessageFirstParagraph + "\n\n"
                         + Strings.lobbyDisableNewMeetingMessageSecondParagraph,
                         Strings.moderatorModeDisableButtonOk]
        if (row === "moderator")
            return on ? [Strings.moderatorModeEnableNewMeetingTitle,
                         Strings.moderatorModeEnableNewMeetingMessageFirstParagraph + "\n\n"
                         + Strings.moderatorModeEnableNewMeetingMessageSecondParagraph,
                         Strings.moderatorModeEnableButtonOk]
                      : [Strings.moderatorModeDisableNewMeetingTitle,
                         Strings.moderatorModeDisableNewMeetingMessageFirstParagraph + "\n\n"
                         + Strings.moderatorModeDisableNewMeetingMessageSecondParagraph,
                         Strings.moderatorModeDisableButtonOk]
        return [Strings.settingsNewMeetingTitle, Strings.settingsNewMeetingMessage, Strings.newMeeting]
    }

    ComboMutex {
        id: mutex
        controls: [lobbyRow, moderatorRow, floatingRow, whiteboardRow]
    }

    Column {
        id: pair
        width: parent.width
        spacing: Utils.scale(5)

        NewMeetingChoiceRow {
            id: lobbyRow
            locator: "cbxLobby"
            width: parent.width
            sectionTitle: Strings.lobbySectionTitle
            enabled: !Receiver.settings.localmeeting && Receiver.meeting.googleCastServiceReady
            acceptsChanges: sessions.acceptsChanges
            storedIndex: Receiver.settings.lobbyMode ? 1 : 0
            question: function(index) { return sessions.question("lobby", index === 1) }
            // The meeting's whiteboard goes before the meeting restarts.
            store: function(index) {
                Receiver.settings.lobbyMode = index
                Receiver.meeting.clearWhiteboard()
            }
            Connections {
                target: lobbyRow.popup
                function onOpened() { mutex.open(lobbyRow) }
            }
        }
        NewMeetingChoiceRow {
            id: moderatorRow
            locator: "cbxModeratorMode"
            width: parent.width
            sectionTitle: Strings.moderatorModeSectionTitle
            enabled: !Receiver.settings.lobbyMode
            acceptsChanges: sessions.acceptsChanges
            storedIndex: Receiver.settings.moderatorMode ? 1 : 0
            question: function(index) { return sessions.question("moderator", index === 1) }
            store: function(index) {
                Receiver.settings.moderatorMode = index
                Receiver.meeting.clearWhiteboard()
            }
            Connections {
                target: moderatorRow.popup
                function onOpened() { mutex.open(moderatorRow) }
            }
        }
    }

    // Stored at once: the identifier only moves on the screen.
    ComboBoxControl {
        id: floatingRow
        locator: "cbxFloatingID"
        width: parent.width
        visible: !Receiver.config.isKELM()
        sectionTitle: Strings.floatingIDSectionTitle
        enabled: !Receiver.settings.moderatorMode
        comboBoxModel: [Strings.offModel, Strings.onModel]
        currentIndex: Receiver.settings.floatingID ? 1 : 0
        onActivated: {
            if (index !== (Receiver.settings.floatingID ? 1 : 0))
                Receiver.settings.floatingID = index
            currentIndex = Qt.binding(function() { return Receiver.settings.floatingID ? 1 : 0 })
        }
        Connections {
            target: floatingRow.popup
            function onOpened() { mutex.open(floatingRow) }
        }
    }

    NewMeetingChoiceRow {
        id: whiteboardRow
        locator: "cbxWhiteboard"
        width: parent.width
        sectionTitle: Strings.whiteboard
        enabled: !Receiver.settings.lobbyMode
        acceptsChanges: sessions.acceptsChanges
        storedIndex: Receiver.settings.whiteboard ? 1 : 0
        question: function(index) { return sessions.question("whiteboard", index === 1) }
        store: function(index) {
            Receiver.settings.whiteboard = index
            Receiver.meeting.clearWhiteboard()
        }
        Connections {
            target: whiteboardRow.popup
            function onOpened() { mutex.open(whiteboardRow) }
        }
    }
}
