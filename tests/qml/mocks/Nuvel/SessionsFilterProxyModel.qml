import QtQml 2.15

QtObject {
    property int numItems: 0
}
