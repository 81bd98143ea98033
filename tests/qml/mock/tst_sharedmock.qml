import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../mocks/Nuvel/Calls.js" as Calls

// The shared items rows and toasts whose items only clients bring (uploads,
// items playing, shared web videos), on the mock media list.
TestCase {
    id: testCase
    name: "SharedItemsMock"
    width: 1920
    height: 1080
    visible: true
    when: windowShown

    readonly property var media: Receiver.meeting.mediaList
    readonly property var rows: media.filterProxyModel

    ModalDialog { id: dialog }
    Toast { id: toast }
    FileBrowser { id: fileDialog }
    MediaConnections {}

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

    Component {
        id: itemComponent
        Media {}
    }

    function row(id, name, type, status, url) {
        return { id: id, name: name, type: type, status: status, filesize: 3 * 1048576,
                 localUrl: url === "" ? "file:///tmp/media/" + id : "", url: url }
    }

    function init() {
        rows.clear()
        media.files.count = 0
        Calls.clear()
        toast.show("")
    }

    function cleanup() { panel.close() }

    function show(tab, items) {
        for (var i = 0; i < items.length; ++i)
            rows.append(items[i])
        media.files.count = items.length
        panel.open()
        tryCompare(panel, "opened", true)
        panel.selectTab(tab)
        waitForRendering(panel.contentItem)
    }

    function find(name) { return findChild(panel.contentItem, name) }

    function findAll(item, name, found) {
        if (item.objectName === name)
            found.push(item)
        for (var i = 0; i < item.children.length; ++i)
            findAll(item.children[i], name, found)
        if (item.contentItem && item.contentItem !== item && item.contentItem.parent !== item)
            findAll(item.contentItem, name, found)
        return found
    }

    // Nothing shared: the steps are numbered within their column and the whole
    // page, its footer included, fits a 1080-line screen.
    function test_the_empty_page_fits_the_screen() {
        show(0, [])
        var numbers = findAll(panel.contentItem, "txtSharedItemsStepNumber", [])
        compare(numbers.length, 3)
        for (var i = 0; i < 3; ++i) {
            compare(numbers[i].text, String(i + 1))
            verify(numbers[i].contentWidth <= numbers[i].parent.width, numbers[i].text)
            compare(numbers[i].parent.width, 40)
        }
        var footer = find("txtSharedItemsEmptyText2")
        verify(footer.visible)
        compare(footer.text, Strings.sharedItemsDeleteItemsMessage)
        var bottom = footer.mapToItem(testCase, 0, footer.height).y
        compare(footer.lineCount, 1)
        verify(bottom <= 1080, "the footer ends at " + bottom)
    }

    function test_the_video_rows_data() {
        return [
            { tag: "local ready", item: row("v1", "talk.mp4", Media.TypeVideo, Media.StatusReady, ""),
              thumbnail: Assets.iconVideoPlayListVideoThumbnail, play: true, spinner: false,
              source: "3.0 MB · MP4" },
            { tag: "youtube ready", item: row("v2", "A talk", Media.TypeWebVideo, Media.StatusReady,
                                              "https://www.youtube.com/watch?v=1"),
              thumbnail: Assets.iconVideoPlayListVideoYoutubeThumbnail, play: true, spinner: false,
              source: Strings.videoPlayListYoutubeSource },
            { tag: "vimeo playing", item: row("v3", "A film", Media.TypeWebVideo, Media.StatusPlaying,
                                              "https://vimeo.com/1"),
              thumbnail: Assets.iconVideoPlayListVideoPlayingThumbnail, play: false, spinner: true,
              source: Strings.videoPlayListVimeoSource },
            { tag: "local paused", item: row("v4", "talk.mp4", Media.TypeVideo, Media.StatusPaused, ""),
              thumbnail: Assets.iconVideoPlayListVideoPlayingThumbnail, play: false, spinner: false,
              source: "3.0 MB · MP4" },
            { tag: "uploading", item: row("v5", "big.mp4", Media.TypeVideo, Media.StatusUploading, ""),
              thumbnail: Assets.iconVideoPlayListVideoThumbnail, play: false, spinner: false,
              source: "3.0 MB · MP4" }
        ]
    }
    function test_the_video_rows(data) {
        show(0, [data.item])
        tryVerify(function() { return find("pnlSharedItemVideos1") !== null })
        compare(String(find("imgSharedItemVideos1").source), String(data.thumbnail))
        compare(find("pnlSharedItemVideos1Play").visible, data.play)
        compare(find("pnlSharedItemVideos1Spinner").visible, data.spinner)
        verify(find("pnlSharedItemVideos1Remove").visible)
        verify(find("txtSharedItemVideosDescription1").text === data.item.name)
        var texts = []
        var column = find("txtSharedItemVideosDescription1").parent
        verify(JSON.stringify(column.children.length) !== "0")
        var found = false
        function walk(item) {
            if (item.text === data.source && item.visible)
                found = true
            for (var i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(column)
        verify(found, data.source)
    }

    function test_a_playing_link_shows_viewing() {
        show(1, [row("l1", "https://news.example.org/a", Media.TypeWeb, Media.StatusPlaying, "https://news.example.org/a")])
        tryVerify(function() { return find("pnlSharedItemLinks1") !== null })
        verify(!find("pnlSharedItemLinks1Play").visible)
        verify(find("pnlSharedItemLinks1Spinner").visible)
        compare(find("pnlSharedItemLinks1Domain").text, "example.org")
    }

    function test_the_other_rows_data() {
        return [{ tag: "audio", type: Media.TypeAudio, name: "a.mp3", kind: Strings.sharedItemsOthersListAudioFileType,
                  thumbnail: Assets.iconSharedOthersAudioThumbnail },
                { tag: "zip", type: Media.TypeZip, name: "a.zip", kind: Strings.sharedItemsOthersListZipFileType,
                  thumbnail: Assets.iconSharedOthersZipThumbnail },
                { tag: "image", type: Media.TypeImage, name: "a.png", kind: Strings.sharedItemsOthersListImageFileType,
                  thumbnail: Assets.iconSharedOthersImageThumbnail },
                { tag: "pdf", type: Media.TypePDF, name: "a.pdf", kind: Strings.sharedItemsOthersListPdfFileType,
                  thumbnail: Assets.iconSharedOthersFileThumbnail },
                { tag: "text", type: Media.TypeDocument, name: "a.txt", kind: Strings.sharedItemsOthersListTextFileType,
                  thumbnail: Assets.iconSharedOthersFileThumbnail },
                { tag: "document", type: Media.TypeDocument, name: "a.docx", kind: Strings.sharedItemsOthersListDocFileType,
                  thumbnail: Assets.iconSharedOthersFileThumbnail }]
    }
    function test_the_other_rows(data) {
        show(2, [row("o1", data.name, data.type, Media.StatusReady, "")])
        tryVerify(function() { return find("pnlSharedItemOthers1") !== null })
        compare(String(find("imgSharedItemOthers1").source), String(data.thumbnail))
        compare(find("pnlSharedItemOthers1Kind").text, "3.0 MB · " + data.kind)
        verify(find("pnlSharedItemOthers1Remove").visible)
        verify(!find("pnlSharedItemOthers1Play").visible)
    }

    function test_tabs_apply_their_filters() {
        show(2, [row("o1", "a.pdf", Media.TypePDF, Media.StatusReady, "")])
        compare(Calls.calls[Calls.calls.length - 1], "FilterProxyModel.setFilterMediaType [5,6,7,4,2]")
        panel.selectTab(0)
        compare(Calls.calls[Calls.calls.length - 1], "FilterProxyModel.setFilterMediaType [1,8]")
        panel.selectTab(1)
        compare(Calls.calls[Calls.calls.length - 1], "FilterProxyModel.setFilterMediaType [3]")
    }

    function test_a_web_video_added_while_other_shows_switches_to_videos() {
        show(2, [row("o1", "a.pdf", Media.TypePDF, Media.StatusReady, "")])
        var item = createTemporaryObject(itemComponent, testCase, { type: Media.TypeWebVideo, displayableName: "A talk" })
        media.mediaAdded(item)
        compare(panel.currentTab, 0)
        compare(Calls.calls[Calls.calls.length - 1], "FilterProxyModel.setFilterMediaType [1,8]")
        tryCompare(toast, "text", Strings.sharedMediaLinkShared)
    }

    function test_error_toasts_data() {
        return [{ tag: "upload in progress", error: Media.AnotherUploadInProgress, text: Strings.sharedMediaErrorUploading },
                { tag: "wrong media", error: Media.WrongMedia, text: Strings.sharedMediaErrorUnsupported },
                { tag: "no space", error: Media.NoSpace, text: Strings.sharedMediaErrorUnsupported },
                { tag: "invalid size", error: Media.InvalidSize, text: Strings.sharedMediaErrorUnsupported }]
    }
    function test_error_toasts(data) {
        media.errorMedia(data.error, Media.TypeVideo)
        tryCompare(toast, "text", data.text)
    }

    function test_a_file_toast_shows_its_name_as_written() {
        var item = createTemporaryObject(itemComponent, testCase, { type: Media.TypePDF, displayableName: "<b>a</b>.pdf" })
        media.mediaAdded(item)
        tryCompare(toast, "text", Strings.sharedMediaFileShared.arg("&lt;b&gt;a&lt;/b&gt;.pdf"))
    }

    function test_play_calls_the_list_and_closes() {
        show(0, [row("v1", "talk.mp4", Media.TypeVideo, Media.StatusReady, "")])
        tryVerify(function() { return find("pnlSharedItemVideos1Play") !== null })
        // A new row's buttons are placed in the next frame's polish; until
        // then Remove lies over Play and takes the click.
        waitForRendering(panel.contentItem)
        mouseClick(find("imgSharedItemVideos1"))
        verify(panel.opened)
        compare(Calls.count("MediaList.playMediaItem v1"), 1)
        mouseClick(find("pnlSharedItemVideos1Play"))
        tryCompare(panel, "opened", false)
        compare(Calls.count("MediaList.playMediaItem v1"), 2)
    }
}
