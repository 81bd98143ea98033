import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "qrc:/qml/MediaText.js" as MediaText

// The shared items panel on the real media list: what it shows, the file
// dialog's accepted files and refused ones, the toasts, the tabs' filters,
// and which buttons close it.
TestCase {
    id: testCase
    name: "SharedMedia"
    width: 1920
    height: 1080
    visible: true
    when: windowShown

    readonly property var media: Receiver.meeting.mediaList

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

    function init() {
        media.clean()
        compare(media.files.count, 0)
        dialog.close()
        panel.selectTab(0)
    }

    function cleanup() {
        panel.close()
        if (fileDialog.visible)
            fileDialog.close()
        dialog.close()
        toast.show("")
    }

    function openPanel() {
        panel.open()
        tryCompare(panel, "opened", true)
        compare(States.mediaPopupOpened, true)
    }

    function find(name) { return findChild(panel.contentItem, name) }

    // Chosen in the real file dialog as a person would: the selection, then accept.
    function choose(url) {
        tryCompare(fileDialog, "visible", true)
        fileDialog.clearSelection()
        verify(fileDialog.addSelection(url), url)
        fileDialog.accept()
    }

    function shareLink(address) {
        var count = media.files.count
        media.addMedia(address)
        tryCompare(media.files, "count", count + 1)
    }

    function shareFile(name) {
        var count = media.files.count
        media.addMedia(fixture.writeFile(name, 2000))
        tryCompare(media.files, "count", count + 1, 10000)
    }

    function test_nothing_shared_shows_the_empty_page() {
        openPanel()
        verify(find("txtSharedItemsEmptyTitle").visible)
        compare(find("txtSharedItemsEmptyTitle").text, Strings.sharedItemsNothingSharedMessage)
        verify(!find("txtSharedItemsSubtitle").visible)
        panel.close()
        compare(States.mediaPopupOpened, false)
    }

    function test_an_accepted_file_is_listed_and_its_toast_names_it() {
        openPanel()
        var url = fixture.writeFile("Quarterly report.pdf", 4000)
        mouseClick(find("SharedItemsAddItem"))
        compare(fileDialog.title, Strings.videoPlayListChooseAFile)
        compare(fileDialog.nameFilters, ["All files (*.*)"])
        choose(url)
        tryCompare(media.files, "count", 1, 10000)
        tryCompare(toast, "text", Strings.sharedMediaFileShared.arg("Quarterly report.pdf"))
        // Listed on the tab of its kind.
        compare(panel.currentTab, 2)
        tryVerify(function() { return find("txtSharedItemsSubtitle").visible })
        tryVerify(function() { return findChild(panel.contentItem, "pnlSharedItemOthers1") !== null })
    }

    function test_the_programs_own_files_are_not_listed() {
        var folders = [fixture.dataFolder()]
        for (var i = 0; i < folders.length; ++i) {
            openPanel()
            var url = fixture.writeFile(folders[i] + "/private notes.pdf", 1000)
            verify(url !== "")
            mouseClick(find("SharedItemsAddItem"))
            choose(url)
            tryCompare(toast, "text", Strings.sharedMediaErrorUnsupported)
            wait(300)
            compare(media.files.count, 0)
            panel.close()
        }
    }

    function test_names_windows_does_not_allow_are_refused_data() {
        return [{ tag: "colon", name: "a:b.txt" }, { tag: "device name", name: "con.txt" },
                { tag: "device name with capitals", name: "LPT1.pdf" }]
    }
    function test_names_windows_does_not_allow_are_refused(data) {
        compare(Receiver.system.type, SystemManager.Windows)
        openPanel()
        var url = fixture.writeFile(data.name, 1000)
        mouseClick(find("SharedItemsAddItem"))
        choose(url)
        tryCompare(dialog, "visible", true)
        compare(dialog.title, Strings.fileNameNotValidTitle)
        wait(300)
        compare(media.files.count, 0)
    }

    function test_a_second_upload_while_one_runs_and_an_unknown_kind_data() {
        return [{ tag: "upload running", second: "second.pdf", text: Strings.sharedMediaErrorUploading },
                { tag: "unknown kind", second: "program.xyz", text: Strings.sharedMediaErrorUnsupported }]
    }
    function test_a_second_upload_while_one_runs_and_an_unknown_kind(data) {
        if (data.tag === "upload running") {
            // Long enough to copy that the second add finds it running.
            media.addMedia(fixture.writeFile("big.mp4", 300 * 1024 * 1024))
        }
        media.addMedia(fixture.writeFile(data.second, 1000))
        tryCompare(toast, "text", data.text)
        if (data.tag === "upload running")
            tryCompare(media.files, "count", 1, 60000)
    }

    function test_each_tab_filters_its_kinds_data() {
        return [{ tag: "videos", tab: 0, types: [Media.TypeVideo, Media.TypeWebVideo], count: 1 },
                { tag: "links", tab: 1, types: [Media.TypeWeb], count: 2 },
                { tag: "other", tab: 2, types: [Media.TypeDocument, Media.TypePDF, Media.TypeZip, Media.TypeImage,
                                                Media.TypeAudio], count: 3 }]
    }
    function test_each_tab_filters_its_kinds(data) {
        compare(panel.tabFilters[data.tab], data.types)
        shareLink("https://news.example.org/today")
        shareLink("https://example.com/")
        shareFile("clip.mp4")
        shareFile("notes.txt")
        shareFile("photo.png")
        shareFile("song.mp3")
        openPanel()
        mouseClick(find(["lnkSharedItemsVideos", "lnkSharedItemsLinks", "lnkSharedItemsOther"][data.tab]))
        compare(panel.currentTab, data.tab)
        tryCompare(media.filterProxyModel, "numItems", data.count)
    }

    function test_an_added_item_switches_to_its_tab() {
        shareFile("notes.txt")
        openPanel()
        panel.selectTab(2)
        shareLink("https://www.youtube.com/watch?v=1")
        compare(panel.currentTab, 1)
        shareFile("clip.mp4")
        compare(panel.currentTab, 0)
    }

    function test_the_rows_texts() {
        shareLink("https://news.example.org/today?x=1")
        shareFile("notes.txt")
        openPanel()
        panel.selectTab(1)
        tryVerify(function() { return find("pnlSharedItemLinks1Domain") !== null })
        compare(find("pnlSharedItemLinks1Domain").text, "example.org")
        panel.selectTab(2)
        tryVerify(function() { return find("pnlSharedItemOthers1Kind") !== null })
        compare(find("pnlSharedItemOthers1Kind").text,
                "%1 · %2".arg(Assets.humanFileSize(2000)).arg(Strings.sharedItemsOthersListTextFileType))
    }

    function test_open_closes_the_panel_a_thumbnail_does_not() {
        shareLink("https://lan.example.net/one")
        shareLink("https://lan.example.net/two")
        openPanel()
        panel.selectTab(1)
        tryVerify(function() { return find("imgSharedItemLinks2") !== null })
        mouseClick(find("imgSharedItemLinks2"))
        tryCompare(States, "state", States.webBrowserState)
        wait(200)
        verify(panel.opened)
        mouseClick(find("pnlSharedItemLinks1Play"))
        tryCompare(panel, "opened", false)
        compare(States.mediaPopupOpened, false)
        media.stopPlayingAllMedia()
    }

    function test_removing_asks_then_removes() {
        shareFile("<b>notes.txt")
        openPanel()
        panel.selectTab(2)
        tryVerify(function() { return find("pnlSharedItemOthers1Remove") !== null })
        mouseClick(find("pnlSharedItemOthers1Remove"))
        tryCompare(dialog, "visible", true)
        compare(dialog.title, Strings.videoSharedItemsRemoveItemDialogTitle.arg(Strings.videoPlayListRemoveDialogOther))
        // The name is shown as written.
        compare(dialog.subtitle, "&lt;b&gt;notes.txt")
        dialog.accept()
        tryCompare(media.files, "count", 0)
    }

    function test_root_domain_data() {
        return [{ tag: "subdomain", name: "news.example.org", domain: "example.org" },
                { tag: "country second level", name: "a.b.example.co.uk", domain: "example.co.uk" },
                { tag: "port, path and query", name: "host:8080/path?q", domain: "host" },
                { tag: "scheme", name: "https://www.example.com/x", domain: "example.com" },
                { tag: "two labels", name: "example.org", domain: "example.org" }]
    }
    function test_root_domain(data) {
        compare(MediaText.rootDomain(data.name), data.domain)
    }
}
