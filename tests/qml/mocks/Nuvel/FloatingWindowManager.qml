import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    property bool autoMinimize: true
    property bool activated: false

    function setMainWindow(window) { Calls.record("FloatingWindowManager.setMainWindow", window ? "window" : "null") }
    function setFloatingWindow(window) { Calls.record("FloatingWindowManager.setFloatingWindow", window ? "window" : "null") }
    function setFloatingWindowTitle(title) {}
    function moveToFront() { Calls.record("FloatingWindowManager.moveToFront") }
    function moveToBack() { Calls.record("FloatingWindowManager.moveToBack") }
}
