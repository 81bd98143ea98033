pragma Singleton
import QtQuick 2.15
import Nuvel 1.0

// The interface's view-state machine: the first state whose condition holds
// is the view; views may set a state that stands until the next input change.
Item {
    id: states

    readonly property string welcomeState: "Welcome"
    readonly property string updateState: "Update"
    readonly property string loadingState: "Loading"
    readonly property string homeState: "Home"
    readonly property string splitViewInviteState: "SplitViewInvite"
    readonly property string splitViewForTwoState: "SplitViewForTwo"
    readonly property string splitViewForFourState: "SplitViewForFour"
    readonly property string splitViewMaximizedState: "SplitViewMaximized"
    readonly property string presenterState: "Presenter"
    readonly property string whiteBoardState: "WhiteBoard"
    readonly property string videoPlayerState: "VideoPlayer"
    readonly property string webBrowserState: "WebBrowser"
    readonly property string closingState: "Closing"

    readonly property color penBlack: "#000000"
    readonly property color penRed: "#ff001f"
    readonly property color penBlue: "#4990e2"
    readonly property color penGreen: "#7ed321"
    readonly property color penYellow: "#f8e81c"

    readonly property string settingsNone: "none"
    readonly property string settingsGeneral: "general"
    readonly property string settingsSessionManagement: "sessionManagement"
    readonly property string settingsDisplay: "display"
    readonly property string settingsAudioVideo: "audioVideo"
    readonly property string settingsNetwork: "network"
    readonly property string settingsSecurity: "security"
    readonly property string settingsSecondaryNone: "none"
    readonly property string settingsSecondaryProxy: "proxy"
    readonly property string settingsSecondaryLockSettings: "lockSettings"
    readonly property string settingsSecondarySelectLanguage: "selectLanguage"
    readonly property string settingsSecondaryHotspot: "hotspot"

    property bool fullScreen: false
    property bool stats: false
    property bool fpsIndicators: false
    property bool helpers: false
    property bool showMeetingID: true
    property bool initUpdate: false
    property bool updatePanelActive: true
    property bool mediaPopupOpened: false
    property string settingsState: settingsNone
    property string settingsSecondaryState: settingsSecondaryNone
    property color wbColor: penBlack
    property int wbTool: WhiteBoardManager.ToolNone

    signal whiteboardCapture()
    signal presenterCapture()

    readonly property var meeting: Receiver.meeting
    readonly property var presenter: meeting ? meeting.presenter : null
    readonly property int status: meeting ? meeting.status : -1
    readonly property int splitSessions: meeting && meeting.splitView && meeting.splitView.sessionsIn
                                         ? meeting.splitView.sessionsIn.numItems : 0
    readonly property bool splitView: status === Meeting.MeetingSplitView

    // The current state as the conditions read it: a state entered because of
    // a condition must not make that condition depend on itself. Set once,
    // not bound, so that a retranslation keeps it.
    property var current
    Component.onCompleted: current = { state: state }

    function canShowUpdate() {
        return (current ? current.state : state) !== welcomeState && status === Meeting.MeetingIdle && settingsState === settingsNone
            && !mediaPopupOpened
    }

    // Presenters that cannot be drawn on (no screen, their own pointer, a
    // desktop) start without a tool; the others with the pen.
    function presenterTool(session) {
        if (!session || !session.screenEnabled || session.touchbackControl
                || session.type === Session.SessionTypeDesktop)
            return WhiteBoardManager.ToolNone
        return WhiteBoardManager.ToolPen
    }

    function saveScreenshotToFile(result) {
        var path = String(meeting.mediaList.path)
        if (!path.endsWith(".png")) {
            path += "/" + Qt.application.name + "-screenshot-"
                + Qt.formatDateTime(new Date(), "yyyy-MM-dd-hh-mm-ss") + ".png"
        }
        if (!result.saveToFile(path)) {
            console.warn("Screenshot could not be saved:", path)
            return
        }
        var prefix = Qt.platform.os === "windows" ? "file:///" : "file://"
        meeting.mediaList.addMedia(prefix + path, false)
    }

    state: welcomeState

    // A retranslation re-evaluates every binding, the initial one of `state`
    // included; "Home" replaces it by a plain value so the view stays.
    onStateChanged: {
        console.log("States.state: " + state)
        if (current)
            current.state = state
        if (state === homeState)
            state = homeState
    }

    states: [
        State {
            name: states.welcomeState
            PropertyChanges { target: states; fullScreen: true }
        },
        State {
            name: states.updateState
            when: Receiver.version.updateAvailable && states.updatePanelActive
                  && (Receiver.version.forcedUpdate || states.canShowUpdate())
            PropertyChanges { target: states; fullScreen: true }
        },
        State {
            name: states.loadingState
            when: Receiver.isCreatingMeeting
            PropertyChanges { target: states; fullScreen: true }
        },
        State {
            name: states.homeState
            when: states.status === Meeting.MeetingIdle || states.status === Meeting.MeetingFailed
        },
        State {
            name: states.splitViewInviteState
            when: states.splitView && states.splitSessions === 0
            PropertyChanges { target: states; fullScreen: true }
        },
        State {
            name: states.splitViewMaximizedState
            when: states.splitView && states.meeting.splitView.maximizedSession !== null
            PropertyChanges { target: states; fullScreen: true }
        },
        State {
            name: states.splitViewForTwoState
            when: states.splitView && states.splitSessions >= 1 && states.splitSessions <= 2
            PropertyChanges { target: states; fullScreen: true }
        },
        State {
            name: states.splitViewForFourState
            when: states.splitView && states.splitSessions > 2
            PropertyChanges { target: states; fullScreen: true }
        },
        State {
            name: states.presenterState
            when: states.presenter !== null && states.presenter.type !== Session.SessionTypeWhiteboard
            // The tool is chosen once, on entering; the tool area changes it later.
            PropertyChanges {
                target: states
                explicit: true
                fullScreen: true
                wbTool: states.presenterTool(states.presenter)
            }
        },
        State {
            name: states.whiteBoardState
            when: states.presenter !== null && states.presenter.type === Session.SessionTypeWhiteboard
                  && states.status !== Meeting.MeetingWebBrowsing && states.status !== Meeting.MeetingVideoPlaying
            PropertyChanges { target: states; fullScreen: true; wbTool: WhiteBoardManager.ToolPen }
        },
        State {
            name: states.videoPlayerState
            when: states.status === Meeting.MeetingVideoPlaying
            PropertyChanges { target: states; fullScreen: true }
        },
        State {
            name: states.webBrowserState
            when: states.status === Meeting.MeetingWebBrowsing
            PropertyChanges { target: states; fullScreen: true }
        },
        State {
            name: states.closingState
            when: states.status === Meeting.MeetingClosing
                  || (states.status === Meeting.MeetingClosed && states.meeting.sessions.count !== 0)
            PropertyChanges { target: states; fullScreen: true }
        }
    ]
}
