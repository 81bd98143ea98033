import QtQuick 2.15

// The regular-expression validator as the singletons use it.
RegularExpressionValidator {
    property string input: ""
    readonly property bool acceptableInput: regularExpression.test(input)
}
