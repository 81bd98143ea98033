pragma Singleton
import QtQuick 2.15
import Nuvel 1.0

// Checks of texts the receiver hands on to attendees' machines.
QtObject {
    // A file name every attendee's Windows machine can store: no control
    // characters, none of \ ? * : " ; | /, not beginning with a point, and not
    // a reserved device name (with or without an extension) in any letter case.
    readonly property QVRegExpValidator windowsFileNameValidator: QVRegExpValidator {
        regularExpression: /^(?!^(PRN|AUX|CLOCK\$|NUL|CON|COM\d|LPT\d|\..*)(\..+)?$)[^\x00-\x1f\\?*:";|\/]+$/i
    }
}
