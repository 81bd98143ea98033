import QtQuick 2.15
import QtQuick.Controls 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The short notice near the top of the window: fades in, stays, fades out.
Popup {
    id: toast

    property string text: ""

    readonly property int fadeDuration: 300
    readonly property int shownDuration: 3000

    // A new message replaces the shown one at once; an empty one only closes it.
    function show(message) {
        phases.stop()
        if (visible)
            close()
        opacity = 0
        if (message === undefined || message === null || message === "")
            return
        text = message
        open()
        phases.restart()
    }

    // A message naming a remote party: the name shows as text, never as markup.
    function showNamed(message, name) {
        show("<span>" + message.arg(Strings.escapeHtml(name)) + "</span>")
    }

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: Utils.scale(54)
    opacity: 0
    closePolicy: Popup.NoAutoClose
    focus: false
    leftPadding: Utils.scale(24)
    rightPadding: Utils.scale(24)
    topPadding: Utils.scale(12)
    bottomPadding: Utils.scale(12)

    SequentialAnimation {
        id: phases
        NumberAnimation { target: toast; property: "opacity"; from: 0; to: 1; duration: toast.fadeDuration }
        PauseAnimation { duration: toast.shownDuration }
        NumberAnimation { target: toast; property: "opacity"; from: 1; to: 0; duration: toast.fadeDuration }
        ScriptAction { script: toast.close() }
    }

    objectName: "pnlToast"

    background: Rectangle {
        // A popup is no item; its background carries its locator.
        Accessible.role: Locator.role(Accessible.Pane)
        Accessible.name: Locator.name("pnlToast")
        color: Style.toastBackground
        radius: Utils.scale(Style.toastRadius)
    }

    contentItem: Text {
        objectName: "txtToast"
        text: toast.text
        color: Style.selectedTextColor
        font.family: Style.fontSemiBold.name
        font.pixelSize: Utils.scaleFont(14)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Locator.role(Accessible.StaticText)
        Accessible.name: Locator.textName(objectName, text)
    }
}
