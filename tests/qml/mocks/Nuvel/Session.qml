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

    property int type: Session.SessionTypeWebApp
    property bool screenEnabled: true
    property bool touchbackControl: false
}
