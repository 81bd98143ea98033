import QtQml 2.15

// The whole list, of which the views read only the count.
QtObject {
    property int count: 0
}
