import QtQml 2.15
import NuvelReal 1.0 as Real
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
    // The real filter over real sessions, set by the tests that list attendees.
    property Real.SessionsFilterProxyModel sessionsFiltered: null
    property TeacherManager teacherManager: TeacherManager {}
    property bool googleCastServiceReady: true
    property SplitViewManager splitView: SplitViewManager {}
    property MediaList mediaList: MediaList {}
    property bool isLocalMeeting: true
    property bool isForcedLocalMeeting: false
    property bool isRestartingMeeting: false
    property bool removeNativeCastEnabled: true
    property real volume: 0.5
    property bool speakersEnabled: true
    property string airplayServiceName: ""
    property string googleCastServiceName: ""
    property string miracastServiceName: ""

    onRemoveNativeCastEnabledChanged: Calls.record("Meeting.removeNativeCastEnabled", removeNativeCastEnabled)

    signal sessionAdded(Real.Session session, string uid, bool makePresenter)
    signal sessionRemoved(string uid)
    signal invitationToPresentDeclined()
    signal presentRequestRejected(string name)
    signal dataChannelRequestRejected(string name)
    signal playVideoItem(string mediaId, string url, string name, string owner, string ownerId)
    signal playWebItem(string mediaId, string url)
    signal stopMedia()
    signal mediaRemoved(string id)

    function clearWhiteboard() { Calls.record("Meeting.clearWhiteboard") }
    function setMicStatus(enable) { Calls.record("Meeting.setMicStatus", enable) }
    function setCameraStatus(enable) { Calls.record("Meeting.setCameraStatus", enable) }
    function removePresenter() { Calls.record("Meeting.removePresenter") }
    function setPresenter(session) { Calls.record("Meeting.setPresenter", session && session.uid !== undefined ? session.uid : "") }
    // Sessions come from the test's real model.
    function getSession(uid) { return typeof fixture !== "undefined" ? fixture.session(uid) : null }
    function inviteToPresent(uid) { Calls.record("Meeting.inviteToPresent", uid) }
    function addSplitView(uid) { Calls.record("Meeting.addSplitView", uid) }
    function removeSplitView(uid) { Calls.record("Meeting.removeSplitView", uid) }
    function addActiveTeacher(uid) { Calls.record("Meeting.addActiveTeacher", uid) }
    function removeActiveTeacher(uid) { Calls.record("Meeting.removeActiveTeacher", uid) }
    function removeUser(uid) { Calls.record("Meeting.removeUser", uid) }
    function getTeacherAvatarURL(uid) { return "" }
}
