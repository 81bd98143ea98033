import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtGraphicalEffects 1.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The one question and message box of the interface. Each request attaches its
// own actions and detaches the previous request's first, so an action runs at
// most once; a request while the box is open is dropped.
Dialog {
    id: dialog

    property string subtitle: ""
    property string content: ""
    property string buttonText: ""
    // A combination of Dialog.Yes, Dialog.No and Dialog.Cancel.
    property int buttons: Dialog.NoButton
    property var acceptCallback: null
    property var cancelCallback: null

    readonly property bool hasYes: (buttons & Dialog.Yes) !== 0
    readonly property bool hasNo: (buttons & Dialog.No) !== 0
    readonly property bool hasCancel: (buttons & Dialog.Cancel) !== 0

    function show(title, message, buttonText, buttons, acceptCallback, cancelCallback) {
        if (visible) {
            console.log("Dialog already opened", title)
            return
        }
        request(title, "", message, buttonText, buttons, acceptCallback, cancelCallback)
    }

    function showWithSubtitle(title, message, subtitle, buttonText, buttons, acceptCallback, cancelCallback) {
        if (visible) {
            console.log("Dialog already opened")
            return
        }
        request(title, subtitle, message, buttonText, buttons, acceptCallback, cancelCallback)
    }

    function request(title, subtitle, message, text, buttonSet, onAccept, onCancel) {
        if (acceptCallback)
            accepted.disconnect(acceptCallback)
        if (cancelCallback)
            rejected.disconnect(cancelCallback)
        acceptCallback = null
        cancelCallback = null
        dialog.title = title
        dialog.subtitle = subtitle
        dialog.content = message
        dialog.buttonText = text
        dialog.buttons = buttonSet
        if (typeof onAccept === "function") {
            acceptCallback = onAccept
            accepted.connect(onAccept)
        }
        if (typeof onCancel === "function") {
            cancelCallback = onCancel
            rejected.connect(onCancel)
        }
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: Utils.scale(25)
    width: Utils.scale(Style.dialogWidth)
    header: null
    footer: null

    objectName: "pnlModalDialog"

    background: Rectangle {
        // A popup is no item; its background carries its locator.
        Accessible.role: Locator.role(Accessible.Dialog)
        Accessible.name: Locator.name("pnlModalDialog")
        color: Style.modalDialogBackgroundColor
        radius: Utils.scale(Style.modalDialogRadius)
        layer.enabled: Style.modalDialogEffects
        layer.effect: DropShadow {
            radius: Utils.scale(Style.floatingWindowDropShadowSize)
            samples: 17
            color: Style.dropShadowColor
        }

        Rectangle {
            objectName: "pnlModalDialogBar"
            visible: Style.modalDialogEffects
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Utils.scale(5)
            color: dialog.hasNo ? Style.accent : Style.primary
        }
    }

    // One flat layout: nested column layouts around the wrapped texts kept the
    // texts' heights from before they had their width, and the box came out
    // about twice as high as its content.
    contentItem: ColumnLayout {
        id: column
        spacing: 0

        Text {
            objectName: "txtModalDialogTitle"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.title
            color: Style.white
            font.family: Style.fontExtraBold.name
            font.pixelSize: Utils.scaleFont(22)
            wrapMode: Text.Wrap
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
        Text {
            objectName: "txtModalDialogSubtitle"
            Layout.fillWidth: true
            Layout.topMargin: dialog.title !== "" ? Utils.scale(5) : 0
            visible: text !== ""
            // Callers escape what came from outside (an attendee's name).
            textFormat: Text.StyledText
            text: dialog.subtitle
            color: Style.greyLight1
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(20)
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
        Text {
            objectName: "txtModalDialogMessage"
            Layout.fillWidth: true
            Layout.topMargin: dialog.title !== "" || dialog.subtitle !== "" ? Utils.scale(25) : 0
            visible: text !== ""
            text: dialog.content
            color: Style.white
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
            wrapMode: Text.Wrap
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }

        RowLayout {
            id: buttonRow
            readonly property real room: column.width - Utils.scale(50) - spacing
            readonly property real cancelWidth: 0.4 * room
            Layout.fillWidth: true
            Layout.topMargin: dialog.title !== "" || dialog.subtitle !== "" || dialog.content !== "" ? Utils.scale(40) : 0
            Layout.bottomMargin: Utils.scale(5)
            spacing: Utils.scale(15)

            PrimaryButton {
                locator: "btnModalDialogYes"
                visible: dialog.hasYes
                size: Style.buttonBig
                fitToText: false
                text: dialog.buttonText
                Layout.preferredWidth: buttonRow.room - buttonRow.cancelWidth
                Layout.maximumWidth: Layout.preferredWidth
                onClicked: dialog.accept()
            }
            AccentButton {
                locator: "btnModalDialogNo"
                visible: dialog.hasNo
                size: Style.buttonBig
                fitToText: false
                text: dialog.buttonText
                Layout.preferredWidth: buttonRow.room - buttonRow.cancelWidth
                Layout.maximumWidth: Layout.preferredWidth
                onClicked: dialog.accept()
            }
            TertiaryButton {
                locator: "btnModalDialogCancel"
                visible: dialog.hasCancel
                size: Style.buttonBig
                fitToText: false
                text: Strings.cancel
                Layout.preferredWidth: buttonRow.cancelWidth
                Layout.maximumWidth: Layout.preferredWidth
                onClicked: dialog.reject()
            }
        }
    }
}
