import QtQml 2.15

// One attendee as the views see it.
QtObject {
    enum SessionType {
        SessionTypeLocal,
        SessionTypeDesktop,
        SessionTypeWebApp,
        SessionTypeAirplay,
        SessionTypeMobile,
        SessionTypeWhiteboard,
        SessionTypeMiracast,
        SessionTypeGoogleCast
    }

    // Without SessionIdle (-1): QML enumerations take no negative values.
    enum SessionStatus {
        SessionDisconnected = 0,
        SessionConnecting = 1,
        SessionConnected = 2,
        SessionDisconnecting = 3,
        SessionInitialized = 4,
        SessionFailed = 5,
        SessionClosed = 6
    }

    enum TeacherStatus {
        TeacherStatusNone = 0,
        TeacherStatusWaitingConfirmation = 1,
        TeacherStatusInactive = 2,
        TeacherStatusActive = 3
    }

    property string uid: ""
    property string name: ""
    property int status: Session.SessionConnected
    property bool splitView: false
    property int teacherStatus: Session.TeacherStatusNone
    property int type: Session.SessionTypeWebApp
    property bool screenEnabled: true
    property bool touchbackControl: false
    property bool camEnabled: false
    // A QML size is always a QSizeF.
    property size size: Qt.size(0, 0)

    signal frameStats(real fps, real latency)
}
