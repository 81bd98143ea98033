import QtQml 2.15

QtObject {
    property int count: 0
}
