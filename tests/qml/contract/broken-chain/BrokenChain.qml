import QtQml 2.15
import Nuvel 1.0

// Broken on purpose: the meeting has no such member.
QtObject {
    property var value: Receiver.meeting.noSuchThing
}
