import QtQuick 2.15

Text {
    text: model.name + model.noSuchRole
}
