import QtQuick 2.15
import "../../shared/AssetNames.js" as AssetNames

// Every image of the resources beside its file name, for a person to review.
Rectangle {
    color: "#333747"
    // The cells end in the fourth column of the last row; the rest is plain.
    property var probes: [[1800, 1040, "#333747", 2], [960, 1072, "#333747", 2]]

    Grid {
        x: 4
        y: 4
        columns: 8
        Repeater {
            model: AssetNames.files
            Item {
                width: 239
                height: 48
                Image {
                    id: picture
                    width: 40
                    height: 40
                    anchors.verticalCenter: parent.verticalCenter
                    fillMode: Image.PreserveAspectFit
                    sourceSize.height: 80
                    source: "qrc:/assets/lumaro/" + modelData
                }
                Text {
                    anchors.left: picture.right
                    anchors.leftMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 50
                    elide: Text.ElideMiddle
                    color: "#ffffff"
                    font.pixelSize: 11
                    text: modelData
                }
            }
        }
    }
}
