import QtQuick 2.15

// Key sequences for the layout outlines, the frame rates, the statistics and
// the meeting identifier, anywhere in the main window.
Item {
    Shortcut {
        sequence: "Ctrl+Shift+H"
        onActivated: States.helpers = !States.helpers
    }
    Shortcut {
        sequence: "Ctrl+Shift+F"
        onActivated: States.fpsIndicators = !States.fpsIndicators
    }
    Shortcut {
        sequence: "Ctrl+Shift+S"
        onActivated: States.stats = !States.stats
    }
    Shortcut {
        sequence: "Ctrl+Shift+M"
        onActivated: {
            var views = [States.presenterState, States.videoPlayerState, States.webBrowserState,
                         States.whiteBoardState]
            if (States.fullScreen && views.indexOf(States.state) >= 0)
                States.showMeetingID = !States.showMeetingID
        }
    }
}
