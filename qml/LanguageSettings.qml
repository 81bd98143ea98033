import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The language page: the interface languages by their own names; another
// language is applied once the main dialog confirms it.
Item {
    id: languages

    // The language waiting for the dialog's answer.
    property string desiredLanguage: ""
    readonly property alias list: list

    function choose(name) {
        if (name === TranslatorManager.language)
            return
        desiredLanguage = name
        dialog.show(Strings.languageSettingsChangeLanguageDialogTitle.arg(name),
                    Strings.languageSettingsChangeLanguageDialogMessage.arg(name),
                    Strings.languageSettingsChangeLanguageDialogApply, Dialog.Yes | Dialog.Cancel,
                    function() {
                        var chosen = languages.desiredLanguage
                        languages.desiredLanguage = ""
                        TranslatorManager.language = chosen
                    },
                    function() { languages.desiredLanguage = "" })
    }

    ListView {
        id: list
        objectName: "lstLanguages"
        y: Utils.scale(10) - Utils.scale(30)
        width: Utils.scale(Style.settingsContentElementWidth)
        height: Utils.scale(380)
        clip: true
        spacing: Utils.scale(2)
        model: TranslatorManager.languages
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
        delegate: CheckableButton {
            locator: "btnLanguage" + index
            width: ListView.view.width - Utils.scale(12)
            buttonHeight: Utils.scale(Style.settingsLanguageCheckableButtonHeight)
            text: modelData
            selected: modelData === TranslatorManager.language
            onClicked: languages.choose(modelData)
        }
    }
}
