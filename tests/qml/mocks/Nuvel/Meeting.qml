import QtQml 2.15

// The meeting as the views see it; fixtures set the state a view shows.
QtObject {
    enum MeetingStatus {
        MeetingCreating,
        MeetingIdle,
        MeetingPresenting,
        MeetingSplitView,
        MeetingClosing,
        MeetingClosed,
        MeetingFailed,
        MeetingWebBrowsing,
        MeetingVideoPlaying
    }

    property string id: ""
    property string pin: ""
    property int status: Meeting.MeetingIdle
}
