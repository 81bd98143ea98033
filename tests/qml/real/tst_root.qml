import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import Screen 1.0

// The views run on the program's own root object and its registered types.
TestCase {
    name: "RealTypes"

    function test_the_root_object_is_the_real_one() {
        verify(Receiver.meeting)
        verify(Receiver.settings)
        compare(typeof Receiver.receiverName, "string")
    }

    function test_the_screen_is_the_design_size() {
        compare(Utils.scale(10), 10)
    }
}
