import QtQuick 2.15
import "qrc:/qml"

// The five weights at the sizes the views set their texts in.
Rectangle {
    id: sheet
    color: "#292d3d"

    readonly property var weights: [
        {name: "Light", loader: Style.fontLight}, {name: "Regular", loader: Style.fontRegular},
        {name: "SemiBold", loader: Style.fontSemiBold}, {name: "Bold", loader: Style.fontBold},
        {name: "ExtraBold", loader: Style.fontExtraBold}]
    readonly property var sizes: [10, 11, 14, 16, 18, 20, 24, 28, 32, 36, 48]

    // Text stays left of the margin and clear of the bottom row.
    property var probes: [[1900, 540, "#292d3d", 2], [960, 1070, "#292d3d", 2], [4, 1070, "#292d3d", 2]]

    Column {
        x: 20
        y: 10
        spacing: 6
        Repeater {
            model: sheet.weights
            Column {
                readonly property FontLoader loader: modelData.loader
                spacing: 2
                Text {
                    color: "#a0a1a7"
                    font.pixelSize: 12
                    text: modelData.name + " · " + modelData.loader.name
                }
                Flow {
                    width: 1840
                    spacing: 18
                    Repeater {
                        model: sheet.sizes
                        Text {
                            color: "#ffffff"
                            font.family: loader.name
                            font.pixelSize: modelData
                            text: modelData + " " + Strings.homeInstructionsTitle
                        }
                    }
                }
            }
        }
    }
}
