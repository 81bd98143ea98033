import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"
import "../shared/StringKeys.js" as StringKeys

Item {
    id: root
    width: 600
    height: 200

    // Rich text with a remote value in it, and the same value as plain text.
    Text {
        id: richEscaped
        textFormat: Text.RichText
        font.pixelSize: 20
        text: "<i>" + Strings.escapeHtml("<b>x</b>") + "</i>"
    }
    Text {
        id: richRaw
        textFormat: Text.RichText
        font.pixelSize: 20
        text: "<i><b>x</b></i>"
    }
    Text {
        id: plain
        textFormat: Text.PlainText
        font.pixelSize: 20
        font.italic: true
        text: "<b>x</b>"
    }
    TextEdit {
        id: richEdit
        textFormat: TextEdit.RichText
        text: Strings.escapeHtml("<a href=\"x\">Ann & 'Bo'</a>")
    }

    TestCase {
        name: "Strings"
        when: windowShown

        function test_every_key_is_a_text_data() {
            return StringKeys.keys.map(function(key) { return {tag: key, key: key} })
        }

        function test_every_key_is_a_text(data) {
            compare(typeof Strings[data.key], "string")
            // The meeting's identifier is empty until a meeting exists.
            if (data.key === "meeting")
                compare(Strings.meeting.length > 0, Receiver.meeting.id.length > 0)
            else
                verify(Strings[data.key].length > 0)
        }

        function test_the_marked_only_texts_are_english() {
            compare([Strings.generalTabTitleMenu, Strings.sessionManagementTabTitleMenu, Strings.displayTabTitleMenu,
                     Strings.audioTabTitleMenu, Strings.audioVideoTabTitleMenu, Strings.netWorkTabTitleMenu,
                     Strings.securityTabTitleMenu, Strings.onModel, Strings.offModel],
                    ["General", "Session Management", "Display", "Audio", "Audio & Video", "Network & Connections",
                     "Security", "On", "Off"])
        }

        function test_meeting_identifiers_data() {
            return [{tag: "10", id: "1234567890", text: "12345 67890"},
                    {tag: "9", id: "123456789", text: "123456789"},
                    {tag: "11", id: "12345678901", text: "12345678901"},
                    {tag: "empty", id: "", text: ""}]
        }

        function test_meeting_identifiers(data) {
            compare(Strings.meetingIdText(data.id), data.text)
        }

        function test_the_meeting_text_follows_the_meeting() {
            compare(Strings.meeting, Strings.meetingIdText(Receiver.meeting.id))
        }

        function test_update_texts_name_production_for_an_empty_environment() {
            compare(Receiver.config.environment(), "")
            var channel = Receiver.config.releaseChannel()
            var latest = Receiver.version.lastVersion
            var current = Receiver.version.currentVersion + "." + Receiver.version.buildNumber
            compare(Strings.nowAvailable, "Version " + latest + " (Production " + channel + ") is now available:")
            compare(Strings.updateAvailableDescription,
                    Strings.title + " " + latest + " (Production " + channel + ") is now available - you have "
                    + current + " (Production " + channel + "). We recommend that you update this device.")
            verify(Strings.updateRequiredDescription.indexOf("(Production " + channel + ")") > 0)
        }

        function test_casting_texts_name_the_receivers_of_their_bits() {
            var receivers = [[4, "AirPlay"], [2, "Google Cast"], [1, "Miracast"]]
            for (var bits = 1; bits <= 7; ++bits) {
                var text = Strings["homeInstructionNativeCasting" + bits]
                verify(text.indexOf("You can also share via <b>") === 0, text)
                for (var r = 0; r < receivers.length; ++r)
                    compare(text.indexOf(receivers[r][1]) >= 0, (bits & receivers[r][0]) !== 0, text)
            }
        }

        function test_edition_texts() {
            var titles = {kelm: "Connect your device:", lumaro: "Cast your screen", vanilla: "Share your screen",
                          tarvo: "Share your screen"}
            compare(Strings.homeInstructionsTitle, titles[fixture.edition])
            var app = fixture.edition === "lumaro" || fixture.edition === "vanilla" ? "Quorvel" : Strings.title
            compare(Strings.lobbyInfoPoint3, "Participants must connect via the latest " + app + " app, or from "
                    + Receiver.config.joinmarquelUrl())
        }

        function test_escaped_markup_shows_as_written() {
            compare(Strings.escapeHtml("<b>x</b>"), "&lt;b&gt;x&lt;/b&gt;")
            // The escaped value reads as the plain text would; unescaped, the markup vanishes.
            fuzzyCompare(richEscaped.contentWidth, plain.contentWidth, 1)
            verify(richRaw.contentWidth < plain.contentWidth / 2)
            compare(richEdit.getText(0, richEdit.length), "<a href=\"x\">Ann & 'Bo'</a>")
            compare(richEdit.linkAt(5, 5), "")
        }
    }
}
