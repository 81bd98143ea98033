pragma Singleton
import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    property string language: "English"
    property var languages: ["English"]

    function loadLanguages() { Calls.record("TranslatorManager.loadLanguages") }
}
