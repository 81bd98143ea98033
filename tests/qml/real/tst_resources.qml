import QtQuick 2.15
import QtTest 1.15
import "../shared/AssetNames.js" as AssetNames

Item {
    id: root
    width: 1920
    height: 1080

    Component {
        id: pictureComponent
        Image {}
    }

    TestCase {
        name: "Drawings"

        function test_every_image_loads_data() {
            return AssetNames.files.map(function(file) { return {tag: file, file: file} })
        }

        function test_every_image_loads(data) {
            var picture = createTemporaryObject(pictureComponent, root, {source: "qrc:/assets/lumaro/" + data.file})
            verify(picture)
            tryCompare(picture, "status", Image.Ready, 10000)
            verify(picture.implicitWidth > 0 && picture.implicitHeight > 0)
        }
    }

    readonly property var weights: ["Light", "Regular", "SemiBold", "Bold", "ExtraBold"]

    Repeater {
        id: loaders
        model: root.weights
        Item {
            property alias loader: fontLoader
            property alias line: sample
            width: 700
            height: 60
            y: 100 + index * 70
            FontLoader {
                id: fontLoader
                source: "qrc:/fonts/Muli-" + modelData + ".ttf"
            }
            Rectangle {
                anchors.fill: parent
                color: "white"
            }
            Text {
                id: sample
                x: 10
                y: 5
                color: "black"
                font.family: fontLoader.name
                font.pixelSize: 36
                text: "Share your screen 0123"
            }
        }
    }

    TestCase {
        name: "Fonts"
        when: windowShown

        function test_each_weight_is_a_family_of_its_own() {
            var names = []
            for (var i = 0; i < root.weights.length; ++i) {
                var loader = loaders.itemAt(i).loader
                tryCompare(loader, "status", FontLoader.Ready, 10000)
                names.push(loader.name)
            }
            compare(names, ["Mulish Light", "Mulish Regular", "Mulish SemiBold", "Mulish Bold", "Mulish ExtraBold"])
        }

        // One line in each family: a heavier weight darkens strictly more pixels.
        function test_heavier_weights_darken_more() {
            var counts = []
            for (var i = 0; i < root.weights.length; ++i) {
                var holder = loaders.itemAt(i)
                tryCompare(holder.loader, "status", FontLoader.Ready, 10000)
                compare(holder.line.font.family, holder.loader.name)
                waitForRendering(holder)
                var shot = grabImage(holder)
                var dark = 0
                for (var y = 0; y < shot.height; y += 1) {
                    for (var x = 0; x < Math.min(shot.width, 460); x += 1) {
                        if (shot.red(x, y) < 200)
                            ++dark
                    }
                }
                counts.push(dark)
            }
            for (var j = 1; j < counts.length; ++j)
                verify(counts[j] > counts[j - 1], "dark pixels by weight: " + counts.join(", "))
        }
    }
}
