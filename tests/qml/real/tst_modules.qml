// Every Qt module the interface imports, at each version its files use.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQml 2.15
import QtQuick.Window 2.15
import QtQuick.Dialogs 1.3
import Qt.labs.platform 1.0 as Platform
import Qt.labs.folderlistmodel 2.15
import QtGraphicalEffects 1.12
import QtWebView 1.1
import QtQuick.VirtualKeyboard 2.0
import QtQuick.VirtualKeyboard.Settings 2.2
import QtQuick 2.10 as QtQuick210
import QtQuick.Layouts 1.3 as Layouts13
import QtQuick.Controls 2.2 as Controls22
import QtQuick.Controls 2.3 as Controls23
import QtQuick.Window 2.3 as Window23
import QtQuick.Dialogs 1.2 as Dialogs12
import QtTest 1.15

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: fileDialog
        // Without a platform dialog (as under Xvfb) this is the fallback drawn with Controls 1.
        FileDialog {
            title: "Files"
            folder: "file:///tmp"
        }
    }

    Component {
        id: oldDialog
        Dialogs12.MessageDialog {
            text: "Text"
        }
    }

    Component {
        id: folderModel
        FolderListModel {
            folder: "file:///"
        }
    }

    Component {
        id: effect
        DropShadow {
            width: 10
            height: 10
        }
    }

    Component {
        id: controls
        ColumnLayout {
            Button { text: "2.15" }
            Controls22.Button { text: "2.2" }
            Controls23.Button { text: "2.3" }
            Layouts13.RowLayout {}
            QtQuick210.Rectangle {}
        }
    }

    TestCase {
        name: "Modules"
        when: windowShown

        function test_the_interface_types_are_made_data() {
            return [
                {tag: "FileDialog", component: fileDialog},
                {tag: "MessageDialog 1.2", component: oldDialog},
                {tag: "FolderListModel", component: folderModel},
                {tag: "DropShadow", component: effect},
                {tag: "Controls and Layouts", component: controls},
            ]
        }

        function test_the_interface_types_are_made(data) {
            verify(createTemporaryObject(data.component, root), data.tag)
        }

        function test_the_fallback_file_dialog_opens() {
            var dialog = createTemporaryObject(fileDialog, root)
            dialog.open()
            tryCompare(dialog, "visible", true)
            dialog.close()
        }

        function test_the_module_singletons_answer() {
            verify(VirtualKeyboardSettings.styleName !== undefined)
            verify(Platform.StandardPaths.writableLocation(Platform.StandardPaths.TempLocation).toString().length > 0)
            compare(Window23.Window.Windowed, Window.Windowed)
        }
    }
}
