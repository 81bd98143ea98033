import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The video view on the receiver's own player, sounding into the pulse rig:
// a clip shared on the real media list and played from the shared items panel.
TestCase {
    id: testCase
    name: "VideoPlayer"
    width: 1920
    height: 1080
    visible: true
    when: windowShown

    readonly property var media: Receiver.meeting.mediaList
    property var player: null
    // The clip's colour, read through the window as the screen shows it.
    readonly property color clipColour: "#20c040"

    ModalDialog { id: dialog }
    Toast { id: toast }
    FileBrowser { id: fileDialog }

    Item {
        id: opener
        width: 100
        height: 90
        SharedItemsPanel {
            id: panel
            x: opener.width
            height: 1080
        }
    }

    VideoPanel {
        id: videoPanel
        x: 100
        width: 1820
        height: 1080
        visible: States.state === States.videoPlayerState
    }

    Instantiator {
        id: listed
        model: Receiver.meeting.mediaList.files
        delegate: QtObject { readonly property string itemId: model.id }
    }

    function initTestCase() {
        fixture.createLocalSession()
        player = Receiver.meeting.sessions.localSession.player
        verify(player)
    }

    function init() {
        media.stopPlayingAllMedia()
        media.clean()
        Receiver.meeting.removePresenter()
    }

    function cleanup() {
        panel.close()
        media.stopPlayingAllMedia()
    }

    function share(name, colour) {
        var count = media.files.count
        var clip = fixture.makeClip(name, colour, 20)
        verify(clip !== "")
        media.addMedia(clip)
        tryCompare(media.files, "count", count + 1, 20000)
    }

    function find(name) { return findChild(panel.contentItem, name) }

    function centreColour() {
        var image = grabImage(videoPanel)
        return image.pixel(videoPanel.width / 2, (videoPanel.height - 80) / 2 + 47 / 2 + 100)
    }

    function near(a, b) {
        return Math.abs(a.r - b.r) < 0.08 && Math.abs(a.g - b.g) < 0.08 && Math.abs(a.b - b.b) < 0.08
    }

    function playFromPanel() {
        panel.open()
        tryCompare(panel, "opened", true)
        panel.selectTab(0)
        tryVerify(function() { var play = find("pnlSharedItemVideos1Play"); return play !== null && play.visible }, 10000)
        waitForRendering(panel.contentItem)
        mouseClick(find("pnlSharedItemVideos1Play"))
        tryCompare(panel, "opened", false)
        tryCompare(States, "state", States.videoPlayerState, 10000)
        tryCompare(player, "playerState", QTMediafluxPlayer.PLAYER_PLAYING, 30000)
    }

    function test_a_clip_played_from_the_panel_shows_and_pauses() {
        share("green.mp4", "0x20c040")
        playFromPanel()
        compare(videoPanel.title, "green.mp4")
        compare(findChild(videoPanel, "txtVideoProgressTitle").text, "green.mp4")
        tryVerify(function() { return near(centreColour(), clipColour) }, 15000, "centre " + centreColour())
        verify(!findChild(videoPanel, "imgVideoPlayOverlay").visible)

        mouseClick(findChild(videoPanel, "VideoPause"))
        tryVerify(function() { return player.playerState !== QTMediafluxPlayer.PLAYER_PLAYING }, 10000)
        tryCompare(findChild(videoPanel, "imgVideoPlayOverlay"), "visible", true)
        verify(findChild(videoPanel, "VideoPlay").visible)

        mouseClick(findChild(videoPanel, "VideoPlay"))
        tryCompare(player, "playerState", QTMediafluxPlayer.PLAYER_PLAYING, 10000)
    }

    function test_a_presenter_starting_pauses_it() {
        share("green.mp4", "0x20c040")
        playFromPanel()
        Receiver.meeting.setPresenter(fixture.addConnectedClient("presenter-1"))
        verify(Receiver.meeting.presenter)
        tryVerify(function() { return States.state !== States.videoPlayerState }, 10000)
        tryVerify(function() { return player.playerState !== QTMediafluxPlayer.PLAYER_PLAYING }, 10000)
        // The source stays for a return to the video.
        verify(String(player.source) !== "")
    }

    function test_removing_the_playing_item_empties_the_player_another_does_not() {
        share("green.mp4", "0x20c040")
        share("blue.mp4", "0x2040c0")
        playFromPanel()
        var playing = videoPanel.mediaId
        var other = listed.objectAt(0).itemId === playing ? listed.objectAt(1).itemId : listed.objectAt(0).itemId
        var url = videoPanel.url
        media.removeMedia("", other)
        tryCompare(media.files, "count", 1)
        wait(300)
        compare(videoPanel.url, url)
        compare(String(player.source), url)
        media.removeMedia("", playing)
        tryCompare(videoPanel, "url", "", 10000)
        // The meeting stops the player; the view asks it for no source.
        tryVerify(function() { return player.playerState !== QTMediafluxPlayer.PLAYER_PLAYING }, 10000)
    }

    function test_an_empty_url_changes_nothing() {
        share("green.mp4", "0x20c040")
        playFromPanel()
        var url = videoPanel.url
        fixture.markLog()
        Receiver.meeting.playVideoItem("other", "", "name", "owner", "ownerId")
        compare(videoPanel.url, url)
        compare(videoPanel.title, "green.mp4")
        compare(fixture.logCount("[Media player] Cannot open empty url"), 1)
    }
}
