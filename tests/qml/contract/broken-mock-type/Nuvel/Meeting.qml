import QtQml 2.15

// Broken on purpose: the real meeting's id is a string.
QtObject {
    property int id: 0
}
