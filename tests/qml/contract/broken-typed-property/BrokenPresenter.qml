import QtQuick 2.15
import Nuvel 1.0

// Broken on purpose: a session has neither member, whether the property
// names its type or takes it from its binding.
Item {
    property Session presenter: null
    property QtObject shown: Receiver.meeting.presenter

    visible: presenter.noSuchMember || shown.noSuchThing
}
