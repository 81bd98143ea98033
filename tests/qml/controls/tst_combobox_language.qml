import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// The row's choices are texts of the "Strings" context, shown in the language
// installed when the row is made.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: row
        ComboBoxControl {
            sectionTitle: "A"
            comboBoxModel: [Strings.generalTabTitleMenu, Strings.displayTabTitleMenu, Strings.securityTabTitleMenu]
            currentIndex: 1
        }
    }

    TestCase {
        name: "ComboBoxControlLanguage"
        when: windowShown

        function cleanup() {
            verify(fixture.usePseudoLanguage(false))
        }

        function test_choices_are_translated_data() {
            return [{ tag: "English", pseudo: false, shown: "Display", item: "Security" },
                    { tag: "pseudo", pseudo: true, shown: "[~Display~]", item: "[~Security~]" }]
        }

        function test_choices_are_translated(data) {
            verify(fixture.usePseudoLanguage(data.pseudo))
            var combo = createTemporaryObject(row, root)
            compare(combo.contentItem.children[1].text, data.shown)
            combo.popup.open()
            tryVerify(function() { return combo.popup.contentItem.itemAtIndex(2) !== null })
            compare(combo.popup.contentItem.itemAtIndex(2).contentItem.children[1].text, data.item)
            combo.popup.close()
        }
    }
}
