import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"

// What the settings window reaches in the main window: the question box, the
// toast, the on-screen keyboard, and itself as `settings`.
Item {
    id: mainWindow
    width: 1920
    height: 1080

    readonly property Item keyboard: keyboardItem
    readonly property alias settingsWindow: settings
    readonly property alias questionBox: dialog
    readonly property alias toastBox: toast

    // As the main window: leaving a sub-page drops unsaved proxy edits.
    Connections {
        target: States
        function onSettingsSecondaryStateChanged() {
            Receiver.system.proxy.restoreProxySettings()
        }
    }

    Settings {
        id: settings
    }

    ModalDialog {
        id: dialog
    }

    Toast {
        id: toast
    }

    VirtualKeyboard {
        id: keyboardItem
    }
}
