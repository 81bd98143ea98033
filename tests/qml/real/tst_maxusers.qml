import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The attendee list on the real configuration: one place per client the
// meeting admits, six unless "meeting/maxusers" says otherwise.
TestCase {
    id: testCase
    name: "MaxUsers"
    when: windowShown

    Component {
        id: host
        Item {
            id: mainPanel
            width: 1000
            height: 1000
            property alias list: attendees
            function calculateAttendeesHeight(numUsers) { return (73 + 1) * numUsers - 1 }
            AttendeeList {
                id: attendees
                lobbyMode: false
            }
        }
    }

    function test_one_place_per_admitted_client() {
        var expected = fixture.configuredMaxUsers() !== 0 ? fixture.configuredMaxUsers() : 6
        compare(Receiver.config.userLimit(), expected)
        compare(Receiver.meeting.sessions.count, 0)
        var item = createTemporaryObject(host, testCase)
        waitForRendering(item)
        compare(item.list.maxUsers, expected)
        compare(item.list.freePlaces, expected)
        compare(item.list.height, 74 * expected - 1)
        var last = "%1/%1".arg(expected)
        var top = "1/%1".arg(expected)
        tryVerify(function() { return findChild(item, "slotAttendee" + top) !== null })
        verify(findChild(item, "slotAttendee" + last) !== null)
        verify(findChild(item, "slotAttendee" + (expected + 1) + "/" + expected) === null)
    }
}
