import QtQml 2.15

QtObject {
    property bool windowed: false
}
