import QtQml 2.15
import "Calls.js" as Calls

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
    property Session presenter: null
    property SessionsModel sessions: SessionsModel {}
    property SplitViewManager splitView: SplitViewManager {}
    property MediaList mediaList: MediaList {}
    property bool isLocalMeeting: true
    property bool isForcedLocalMeeting: false
    property bool isRestartingMeeting: false
    property bool removeNativeCastEnabled: true

    onRemoveNativeCastEnabledChanged: Calls.record("Meeting.removeNativeCastEnabled", removeNativeCastEnabled)

    signal sessionAdded(Session session, string uid, bool makePresenter)
    signal sessionRemoved(string uid)

    function removePresenter() { Calls.record("Meeting.removePresenter") }
    function setPresenter(session) { Calls.record("Meeting.setPresenter") }
}
