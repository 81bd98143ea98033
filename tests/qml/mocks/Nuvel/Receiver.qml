pragma Singleton
import QtQml 2.15

// The root object as the views see it; fixtures set what a view reads.
QtObject {
    property string receiverName: "Meeting Room"
    property Meeting meeting: Meeting {}
}
