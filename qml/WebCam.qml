import QtQuick 2.15

// Keeps the place of a camera picture; it receives the camera source and
// draws nothing yet.
Item {
    property QtObject source: null
}
