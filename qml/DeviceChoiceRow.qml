import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A settings row listing devices by name; the current entry is the stored
// device wherever the list puts it, none when it is missing.
ComboBoxControl {
    id: row

    property var devices: []
    property string stored: ""

    signal chosen(string device)

    comboBoxModel: devices
    currentIndex: devices.indexOf(stored)

    // Device names are shown as they are, untranslated.
    function translated(source) {
        return source
    }

    onActivated: {
        var device = devices[index]
        currentIndex = Qt.binding(function() { return row.devices.indexOf(row.stored) })
        if (device !== undefined)
            chosen(device)
    }
}
