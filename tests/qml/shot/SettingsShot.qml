import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"

// A settings scene: the window open on a page, the lock as the scene wants
// it, and what the window reaches in the main window. Pop-ups open once the
// scene stands in its window.
Rectangle {
    id: mainWindow

    property string page: States.settingsGeneral
    property string secondary: States.settingsSecondaryNone
    property bool locked: false
    // 0 no lock dialog, 1 step one, 2 step two, 3 unlocking.
    property int lockStep: 0
    readonly property Item keyboard: null
    readonly property alias settingsWindow: settings

    color: Style.dark

    Settings {
        id: settings
    }
    ModalDialog {
        id: dialog
    }
    Toast {
        id: toast
    }

    Timer {
        running: true
        interval: 0
        onTriggered: {
            if (TranslatorManager.languages.length === 0)
                TranslatorManager.loadLanguages()
            Receiver.receiverName = "Meeting Room 4"
            Receiver.settingsLocker.removePin()
            if (mainWindow.locked || mainWindow.lockStep === 3)
                Receiver.settingsLocker.setPin("1234", "1234")
            settings.show(settings.tab.model.indexOfState(mainWindow.page))
            States.settingsSecondaryState = mainWindow.secondary
            if (mainWindow.lockStep > 0) {
                settings.showLockSettingsDialog()
                if (mainWindow.lockStep === 2)
                    settings.lockDialog.submit("1234")
                settings.lockDialog.pad.text = "12"
            }
        }
    }
}
