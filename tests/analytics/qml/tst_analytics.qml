import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0

TestCase {
    name: "Analytics"

    function test_newMeetingButtonReachesTheCollector() {
        Analytics.newMeetingPressed()
        tryVerify(function() { return collector.eventIds().indexOf("create-new-session-button-pressed") >= 0 },
                  30000, "the event did not arrive")
        compare(collector.eventIds().length, 1)
    }
}
