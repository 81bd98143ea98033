import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The background shows the user's picture only from a web or local-file address.
Item {
    id: root
    width: 640
    height: 480

    BackgroundImage {
        id: background
        setting: ""
    }

    TestCase {
        name: "BackgroundImage"
        when: windowShown

        function test_sources_data() {
            var local = fixture.writePicture("local.png", "#123456")
            var served = fixture.writePicture("served.png", "#654321")
            var port = fixture.serveFolder()
            verify(local !== "" && port > 0)
            var web = "http://127.0.0.1:" + port + "/served.png"
            return [
                { tag: "empty", setting: "", source: Assets.background },
                { tag: "local file", setting: local, source: local },
                { tag: "web", setting: web, source: web },
                { tag: "ftp", setting: "ftp://x", source: Assets.background },
                { tag: "script", setting: "javascript:x", source: Assets.background },
                { tag: "resource", setting: "qrc:/x", source: Assets.background },
                { tag: "data", setting: "data:image/png;base64,AAAA", source: Assets.background },
                { tag: "bare path", setting: "/etc/passwd", source: Assets.background }
            ]
        }

        function test_sources(data) {
            background.setting = data.setting
            compare(background.source.toString(), data.source.toString())
            tryCompare(background, "status", Image.Ready, 10000)
            verify(background.sourceSize.width > 0)
        }

        // The setting itself feeds it by default.
        function test_follows_the_setting() {
            var fresh = createTemporaryQmlObject("import \"qrc:/qml\"; BackgroundImage {}", root)
            compare(fresh.setting, Receiver.settings.background)
        }
    }
}
