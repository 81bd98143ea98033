import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import "."

// A choice row whose setting takes effect only in a new meeting: with sessions
// in the meeting the main dialog asks first; an accepted change is stored and
// the meeting reset, a cancelled one puts the row back.
ComboBoxControl {
    id: row

    // The stored setting as the list index (0 off, 1 on).
    property int storedIndex: 0
    // Stores the chosen index.
    property var store: function(index) {}
    // Changes are taken only while this holds (a hidden page, the welcome view).
    property bool acceptsChanges: true
    // The question for a change to the index: [title, message, button].
    property var question: function(index) {
        return [Strings.settingsNewMeetingTitle, Strings.settingsNewMeetingMessage, Strings.newMeeting]
    }

    comboBoxModel: [Strings.offModel, Strings.onModel]
    currentIndex: storedIndex

    function restore() {
        currentIndex = Qt.binding(function() { return row.storedIndex })
    }

    function apply(index) {
        row.store(index)
        Receiver.resetMeeting()
    }

    function change(index) {
        if (!acceptsChanges || index === storedIndex) {
            restore()
            return
        }
        if (Receiver.meeting.sessions.count !== 0) {
            var texts = row.question(index)
            dialog.show(texts[0], texts[1], texts[2],
                        Dialog.Yes | Dialog.Cancel,
                        function() { row.apply(index); row.restore() },
                        function() { row.restore() })
        } else {
            apply(index)
            restore()
        }
    }

    onActivated: change(index)
}
