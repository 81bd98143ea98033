import QtQuick 2.15
import Nuvel 1.0
import "."

// The buttons at the foot of the left bar.
Column {
    id: navigationArea
    spacing: 0

    // Native casting sessions must survive while the presenter is removed here.
    function goHome() {
        var meeting = Receiver.meeting
        meeting.removeNativeCastEnabled = false
        meeting.mediaList.stopPlayingAllMedia()
        meeting.removePresenter()
        States.state = States.homeState
        meeting.removeNativeCastEnabled = true
    }

    NavigationButton {
        id: homeButton
        locator: "btnLeftBarHome"
        width: parent.width
        text: Strings.home
        defaultImage: Assets.iconHomeDefault
        activeImage: Assets.iconHomeFocus
        active: States.state === States.homeState && !States.mediaPopupOpened
        onClicked: navigationArea.goHome()
    }
}
