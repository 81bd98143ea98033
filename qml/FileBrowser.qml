import QtQuick 2.15
import QtQuick.Dialogs 1.3

// The window-wide file dialog (`fileDialog`): one request at a time, each
// with its own accept action.
FileDialog {
    id: fileBrowser
    objectName: "fileDialog"

    property var acceptAction: null

    modality: Qt.WindowModal
    selectExisting: true
    selectMultiple: false
    folder: shortcuts.documents

    function show(title, folderCode, filters, selectedFilter, onAccept) {
        if (visible) {
            console.log("FileDialog already opened")
            return
        }
        acceptAction = null
        fileBrowser.title = title
        switch (folderCode) {
        case 1: folder = shortcuts.documents; break
        case 5: folder = shortcuts.movies; break
        case 6: folder = shortcuts.pictures; break
        default: break
        }
        nameFilters = filters
        fileBrowser.selectedNameFilter = selectedFilter
        acceptAction = onAccept
        open()
    }

    onAccepted: {
        if (typeof acceptAction === "function")
            acceptAction()
    }
}
