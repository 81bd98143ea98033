import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// A change of language re-evaluates every binding, the view state's initial
// "Welcome" among them. This file never writes States.state, so the state is
// still bound as in the program: it reaches "Home" only through the meeting.
TestCase {
    name: "StatesRetranslation"

    property var passed: []

    function record() {
        passed.push(States.state)
    }

    // Every state the view goes through while the engine retranslates; none
    // when it stays where it is.
    function retranslated() {
        passed = []
        fixture.retranslate()
        return passed
    }

    function test_home_reached_through_the_meeting_survives_a_retranslation() {
        // Before the first use of States, which then starts in "Welcome".
        Receiver.meeting.status = Meeting.MeetingCreating
        compare(States.state, "Welcome")
        States.stateChanged.connect(record)
        Receiver.isCreatingMeeting = true
        compare(States.state, "Loading")
        Receiver.meeting.status = Meeting.MeetingIdle
        Receiver.isCreatingMeeting = false
        compare(States.state, "Home")

        compare(retranslated(), [])
        compare(States.state, "Home")
        compare(retranslated(), [])

        // The conditions still lead afterwards.
        Receiver.meeting.status = Meeting.MeetingVideoPlaying
        compare(States.state, "VideoPlayer")
        Receiver.meeting.status = Meeting.MeetingIdle
        compare(States.state, "Home")
        compare(retranslated(), [])
        compare(States.state, "Home")
        States.stateChanged.disconnect(record)
    }
}
