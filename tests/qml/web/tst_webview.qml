import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The web view on Qt WebEngine with the program's profile: shared links from
// the real media list open on pages served from the rig's veth pair; nothing
// reaches this machine's own listeners, no file, device or download gets
// through, and a visit's cookies are gone once browsing ends.
TestCase {
    id: testCase
    name: "WebView"
    width: 1920
    height: 1080
    visible: true
    when: windowShown

    readonly property var media: Receiver.meeting.mediaList
    property var ports: null
    property string base: ""

    Item {
        id: holder
        width: 1920
        height: 1080
        visible: States.state === States.webBrowserState
        Loader {
            id: loader
            anchors.fill: parent
            source: "qrc:/qml/WebPanel.qml"
            onLoaded: item.visible = Qt.binding(function() { return holder.visible })
        }
    }

    Instantiator {
        id: listed
        model: Receiver.meeting.mediaList.files
        delegate: QtObject { readonly property string itemId: model.id }
    }

    function panel() { return loader.item }
    function view() { return findChild(loader.item, "pnlWebView") }
    function field() { return findChild(loader.item, "WebPageField") }
    function title() { return findChild(loader.item, "txtWebTitle") }

    function initTestCase() {
        ports = fixture.startWebPeer()
        verify(ports && ports.page > 0, JSON.stringify(ports))
        base = "http://pages.test:" + ports.page
        tryCompare(loader, "status", Loader.Ready)
    }

    function init() {
        media.stopPlayingAllMedia()
        media.clean()
        tryVerify(function() { return States.state !== States.webBrowserState }, 10000)
    }

    function cleanup() {
        media.stopPlayingAllMedia()
    }

    // Shared and played as an attendee's link is: through the media list.
    function openShared(address) {
        var count = media.files.count
        media.addMedia(address)
        tryCompare(media.files, "count", count + 1)
        media.playMediaItem(listed.objectAt(listed.count - 1).itemId)
        tryCompare(States, "state", States.webBrowserState, 10000)
    }

    function loaded(expectedTitle) {
        tryCompare(view(), "loading", false, 20000)
        tryCompare(view(), "title", expectedTitle, 20000)
    }

    function ownListenersHits() {
        return fixture.webPeerHits().filter(function(line) { return line.indexOf("page ") !== 0 })
    }

    function centre() {
        var image = grabImage(view())
        return image.pixel(view().width / 2, view().height / 2)
    }

    function test_a_shared_link_opens_with_its_title_and_colour_and_back_follows_the_history() {
        openShared(base + "/solid")
        loaded("Solid page")
        compare(field().text, base + "/solid")
        tryCompare(title(), "text", "Solid page")
        tryVerify(function() { return String(centre()) === "#3070d0" }, 10000, "centre " + centre())
        compare(findChild(loader.item, "WebBack").enabled, false)
        // The page's picture on loopback is never fetched.
        wait(500)
        compare(ownListenersHits(), [])

        mouseClick(view(), view().width / 2, view().height / 2)
        loaded("Second page")
        tryCompare(findChild(loader.item, "WebBack"), "enabled", true)
        mouseClick(findChild(loader.item, "WebBack"))
        loaded("Solid page")
    }

    function test_leaving_blanks_the_view() {
        openShared(base + "/solid")
        loaded("Solid page")
        media.stopPlayingAllMedia()
        tryVerify(function() { return States.state !== States.webBrowserState }, 10000)
        compare(field().text, "")
        compare(title().text, "")
        // A blank view, made again: no page, no history.
        tryVerify(function() { var url = String(view().url); return url === "" || url === "about:blank" }, 10000)
        compare(view().canGoBack, false)
    }

    function test_typed_addresses_data() {
        return [{ tag: "bare host", typed: "pages.test", load: "http://pages.test" },
                { tag: "blanks around https", typed: " https://x.example ", load: "https://x.example" },
                { tag: "scheme in capitals", typed: "HTTPS://x.example", load: "HTTPS://x.example" },
                { tag: "http", typed: "http://x.example/a", load: "http://x.example/a" }]
    }
    function test_typed_addresses(data) {
        compare(panel().addressToLoad(data.typed), data.load)
    }

    function test_a_typed_bare_host_loads_over_http() {
        openShared(base + "/solid")
        loaded("Solid page")
        field().forceActiveFocus()
        field().selectAll()
        field().text = "pages.test:" + ports.page + "/second"
        keyClick(Qt.Key_Return)
        loaded("Second page")
        compare(String(view().url), base + "/second")
    }

    function test_links_to_this_machine_reach_nothing_data() {
        return [{ tag: "127.0.0.1", to: "http://127.0.0.1:%1/".arg(testCase.ports.loop) },
                { tag: "localhost", to: "http://localhost:%1/".arg(testCase.ports.loop) },
                { tag: "::1", to: "http://[::1]:%1/".arg(testCase.ports.loop) },
                { tag: "link-local", to: "http://169.254.77.2:%1/".arg(testCase.ports.link) },
                { tag: "hosts-file name", to: "http://intranet.test:%1/".arg(testCase.ports.loop) },
                { tag: "file", to: "file:///etc/hostname" }]
    }
    function test_links_to_this_machine_reach_nothing(data) {
        openShared(base + "/go?to=" + encodeURIComponent(data.to))
        loaded("Going")
        mouseClick(view(), view().width / 2, view().height / 2)
        wait(2000)
        compare(ownListenersHits(), [])
        verify(view().title === "Going" || view().title === "" || view().title.indexOf("hostname") < 0, view().title)
        verify(String(view().url).indexOf("file:") !== 0, view().url)
    }

    // The receiver resolves the name once, for the page, and never follows
    // its later answer to this machine.
    function test_a_name_that_turns_to_loopback_reaches_only_its_first_address() {
        var rebound = "http://rebind.test:" + ports.page
        openShared(rebound + "/solid")
        loaded("Solid page")
        mouseClick(view(), view().width / 2, view().height / 2)
        loaded("Second page")
        view().reload()
        tryCompare(view(), "loading", false, 20000)
        wait(500)
        compare(ownListenersHits(), [])
    }

    function test_with_a_proxy_configured_the_pages_go_through_it() {
        verify(fixture.startProxy())
        openShared(base + "/second")
        loaded("Second page")
        tryVerify(function() { return fixture.proxyLog().indexOf("CONNECT 10.77.0.2:" + ports.page) >= 0 }, 10000,
                  fixture.proxyLog())
        openShared("http://rebind.test:" + ports.page + "/solid")
        tryCompare(view(), "loading", false, 20000)
        fixture.stopProxy()
        compare(ownListenersHits(), [])
    }

    function test_a_page_gets_no_camera_or_microphone() {
        // A plain http page has no device interface at all; one that has
        // one is refused by the view.
        fixture.markLog()
        openShared(base + "/media")
        tryVerify(function() { return view().title === "media:unavailable" || view().title === "media:NotAllowedError" },
                  20000, view().title)
        if (view().title === "media:NotAllowedError")
            verify(fixture.logCount("[Web view] Permission refused:") >= 1)
    }

    function test_a_download_writes_nothing() {
        var home = fixture.homeFolder()
        var data = fixture.dataFolder()
        var before = fixture.filesUnder(home).concat(fixture.filesUnder(data))
        fixture.markLog()
        openShared(base + "/solid")
        loaded("Solid page")
        view().url = base + "/download"
        tryVerify(function() { return fixture.logCount("[Web view] Download refused") === 1 }, 10000)
        wait(1000)
        var after = fixture.filesUnder(home).concat(fixture.filesUnder(data))
        var added = after.filter(function(path) { return before.indexOf(path) < 0 && path.indexOf("/log/") < 0 })
        compare(added.filter(function(path) { return /report\.bin|crdownload/.test(path) }), [])
    }

    function test_a_cookie_is_gone_on_the_next_visit() {
        openShared(base + "/cookie?set")
        loaded("cookie:visit=1")
        view().url = base + "/cookie?again"
        loaded("cookie:visit=1")
        tryVerify(function() { return fixture.webPeerHits().indexOf("page /cookie?again cookie=visit=1") >= 0 }, 10000,
                  String(fixture.webPeerHits()))
        media.stopPlayingAllMedia()
        tryVerify(function() { return States.state !== States.webBrowserState }, 10000)
        openShared(base + "/cookie?next")
        loaded("cookie:")
        // Nor does the server hear of it.
        tryVerify(function() { return fixture.webPeerHits().indexOf("page /cookie?next cookie=") >= 0 }, 10000,
                  String(fixture.webPeerHits()))
    }
}
