import QtQuick 2.15
import "qrc:/qml"

// Shown texts that bypass the translated strings, each caught by the check;
// the allowed, compared and letterless literals below are not.
Column {
    property string state: "Home"
    Text { text: "Hello there" }
    Text {
        text: state === "Home" ? Strings.home
                               : qsTr("Untranslated elsewhere")
    }
    Text { text: "XMPP" }
    Text { text: "(" + 3 + "/4)" }
    // text: "a comment is no text"
    Text {
        text: {
            var parts = ["one", 'two']
            return parts.join(" ")
        }
    }
}
