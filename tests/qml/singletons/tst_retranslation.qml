import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// Texts follow the language the engine is retranslated into; the marked-only
// texts stay English until a view translates them.
TestCase {
    name: "Retranslation"

    function cleanup() {
        verify(fixture.usePseudoLanguage(false))
    }

    function test_texts_follow_the_language() {
        compare(Strings.settings, "Settings")
        compare(qsTranslate("Strings", Strings.generalTabTitleMenu), "General")

        verify(fixture.usePseudoLanguage(true))
        compare(Strings.settings, "[~Settings~]")
        compare(qsTranslate("Strings", Strings.generalTabTitleMenu), "[~General~]")
        compare(Strings.generalTabTitleMenu, "General")
        compare(Strings.attendeeJoinedMessage.arg("Ann"), "[~Ann has joined this session~]")

        verify(fixture.usePseudoLanguage(false))
        compare(Strings.settings, "Settings")
    }
}
