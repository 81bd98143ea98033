import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// What the meeting's attendees shared, beside the left bar: play or open an
// item, remove one, add a file from this machine's disk.
Popup {
    id: panel
    objectName: "pnlSharedItems"

    // Tabs: Videos, Links, Other.
    readonly property var tabFilters: [[Media.TypeVideo, Media.TypeWebVideo], [Media.TypeWeb],
                                       [Media.TypeDocument, Media.TypePDF, Media.TypeZip, Media.TypeImage, Media.TypeAudio]]
    property int currentTab: 0
    readonly property var mediaList: Receiver.meeting ? Receiver.meeting.mediaList : null
    readonly property bool nothingShared: !mediaList || mediaList.files.count === 0

    function applyFilter() {
        if (mediaList)
            mediaList.filterProxyModel.setFilterMediaType(tabFilters[currentTab])
    }

    function selectTab(tab) {
        currentTab = tab
        applyFilter()
    }

    function tabOf(type) {
        if (type === Media.TypeVideo || type === Media.TypeWebVideo)
            return 0
        if (type === Media.TypeWeb)
            return 1
        return 2
    }

    function play(id, closePanel) {
        mediaList.playMediaItem(id)
        if (closePanel)
            close()
    }

    function askRemove(kind, localUrl, id, name) {
        dialog.showWithSubtitle(Strings.videoSharedItemsRemoveItemDialogTitle.arg(kind),
                                Strings.videoPlayListRemoveItemDialogWarning, Strings.escapeHtml(name),
                                Strings.videoPlayListRemoveItemDialogAccept, Dialog.No | Dialog.Cancel,
                                function() { panel.mediaList.removeMedia(localUrl, id) })
    }

    // Names Windows does not allow would reach every attendee's machine.
    function fileNameAccepted(name) {
        if (Receiver.system.type !== SystemManager.Windows)
            return true
        var validator = Validators.windowsFileNameValidator
        validator.input = name
        return validator.acceptableInput
    }

    function addFile(url) {
        var text = String(url)
        console.log("SharedItemsPanel: selected file: " + text)
        var name = text.substring(text.lastIndexOf("/") + 1)
        if (fileNameAccepted(decodeURIComponent(name)))
            mediaList.addMedia(url)
        else
            dialog.show(Strings.fileNameNotValidTitle, Strings.fileNameNotValidMessage, Strings.ok, Dialog.No)
    }

    function browse() {
        fileDialog.show(Strings.videoPlayListChooseAFile, 1, ["All files (*.*)"], "All files (*.*)",
                        function() { panel.addFile(fileDialog.fileUrl) })
    }

    width: Utils.scale(544)
    padding: 0
    closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnEscape
    background: Rectangle { color: Style.sharedItemsPanelBackgroundColor }

    onOpened: {
        States.mediaPopupOpened = true
        applyFilter()
    }
    onClosed: States.mediaPopupOpened = false

    Connections {
        target: panel.mediaList
        function onMediaAdded(media) { panel.selectTab(panel.tabOf(media.type)) }
    }

    contentItem: Item {
        Accessible.role: Locator.role(Accessible.Pane)
        Accessible.name: Locator.name(panel.objectName)

        Item {
            id: header
            x: Utils.scale(30)
            y: Utils.scale(25)
            width: parent.width - Utils.scale(60)
            height: Utils.scale(72)
            Text {
                objectName: "txtSharedItemsTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.sharedItemsTitle
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(28)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            IconButton {
                locator: "ButtonSharedItemsClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                defaultImage: Assets.iconCloseDefault
                onClicked: panel.close()
            }
        }

        SharedItemsEmpty {
            visible: panel.nothingShared
            anchors.top: header.bottom
            anchors.topMargin: Utils.scale(50)
            anchors.left: parent.left
            anchors.leftMargin: Utils.scale(30)
            anchors.right: parent.right
            anchors.rightMargin: Utils.scale(30)
            anchors.bottom: parent.bottom
            onBrowse: panel.browse()
        }

        SharedItemsTabsPanel {
            visible: !panel.nothingShared
            panel: panel
            anchors.top: header.bottom
            anchors.topMargin: Utils.scale(10)
            anchors.left: parent.left
            anchors.leftMargin: Utils.scale(33)
            anchors.right: parent.right
            anchors.rightMargin: Utils.scale(30)
            anchors.bottom: parent.bottom
        }
    }
}
