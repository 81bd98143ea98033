import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// Two settings rows of one page in one mutex: one list open at a time, the
// check on the current item only.
Item {
    id: root
    width: 1200
    height: 900

    readonly property var choices: [Strings.generalTabTitleMenu, Strings.displayTabTitleMenu, Strings.securityTabTitleMenu]

    ComboMutex {
        id: mutex
        controls: [first, second]
    }
    Column {
        ComboBoxControl {
            id: first
            locator: "cmbFirst"
            sectionTitle: "A"
            comboBoxModel: root.choices
            currentIndex: 1
        }
        ComboBoxControl {
            id: second
            locator: "cmbSecond"
            sectionTitle: "B"
            comboBoxModel: root.choices
        }
    }

    // As the pages do: each list's opened handler calls the mutex.
    Connections {
        target: first.popup
        function onOpened() { mutex.open(first) }
    }
    Connections {
        target: second.popup
        function onOpened() { mutex.open(second) }
    }

    TestCase {
        name: "ComboBoxControl"
        when: windowShown

        // Once the column has placed the rows.
        function init() {
            waitForRendering(second)
        }

        function cleanup() {
            first.popup.close()
            second.popup.close()
        }

        // A's list covers the rows below it, so B opens from its keys or its code.
        function test_opening_one_closes_the_other() {
            mouseClick(first)
            tryCompare(first.popup, "opened", true)
            second.popup.open()
            tryCompare(second.popup, "opened", true)
            tryCompare(first.popup, "visible", false)
            // Items exist only while the list is open.
            compare(first.popup.contentItem.count, 0)
            first.popup.open()
            tryCompare(second.popup, "visible", false)
        }

        function test_only_the_current_item_has_the_check() {
            mouseClick(first)
            tryCompare(first.popup, "opened", true)
            var list = first.popup.contentItem
            tryCompare(list, "count", 3)
            for (var i = 0; i < 3; ++i) {
                tryVerify(function() { return list.itemAtIndex(i) !== null }, 5000, "item " + i)
                var item = list.itemAtIndex(i)
                compare(findChild(item, "imgCheck").visible, i === first.currentIndex, "item " + i)
            }
        }
    }
}
