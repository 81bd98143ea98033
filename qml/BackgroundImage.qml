import QtQuick 2.15
import Nuvel 1.0
import "."

// The window's background: the user's picture when the setting holds a web or
// local-file address, else the product's own.
Image {
    id: background

    property string setting: Receiver.settings.background

    // Only these schemes are fetched; anything else (qrc:, data:, javascript:, ftp:) shows the default.
    function sourceFor(address) {
        return /^(https?|file):\/\/\S+$/i.test(address) ? address : Assets.background
    }

    anchors.fill: parent
    asynchronous: true
    fillMode: Image.PreserveAspectCrop
    source: sourceFor(setting)
}
