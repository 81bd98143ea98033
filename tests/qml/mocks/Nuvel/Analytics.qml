pragma Singleton
import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    function homeConfigPressed() { Calls.record("Analytics.homeConfigPressed") }
    function newMeetingPressed() { Calls.record("Analytics.newMeetingPressed") }
    function updateButtonPressed() { Calls.record("Analytics.updateButtonPressed") }
}
