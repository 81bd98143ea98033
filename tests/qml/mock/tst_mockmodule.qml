import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import Screen 1.0
import Mediaflux 1.0

// The mock "Nuvel" module beside the real "Screen" and "Mediaflux".
TestCase {
    name: "MockModule"

    Component {
        id: surface
        QVQTSurfaceItem {}
    }

    function test_fixtures_set_what_a_view_reads() {
        compare(Receiver.meeting.status, Meeting.MeetingIdle)
        Receiver.meeting.status = Meeting.MeetingFailed
        compare(Receiver.meeting.status, 6)
        Receiver.meeting.status = Meeting.MeetingIdle
    }

    function test_the_real_modules_stand_beside_it() {
        compare(Utils.scale(10), 10)
        verify(createTemporaryObject(surface, this))
    }
}
