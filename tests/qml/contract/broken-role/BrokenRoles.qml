import QtQuick 2.15
import Nuvel 1.0

// Broken on purpose: its delegate reads a role the sessions do not have.
ListView {
    model: Receiver.meeting.sessionsFiltered
    delegate: BrokenRow {
        width: ListView.view.width
    }
}
