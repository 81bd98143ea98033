import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"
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

    Component {
        id: largeComponent
        Image {
            width: 240
            height: 240
            sourceSize.width: 240
            sourceSize.height: 240
        }
    }

    // Swatches and pens are drawn in the ink a stroke of that colour takes.
    TestCase {
        name: "PenDrawings"
        when: windowShown

        function test_swatches_and_pens_show_the_ink_data() {
            return [
                { tag: "black", name: "Black", ink: States.penBlack },
                { tag: "red", name: "Red", ink: States.penRed },
                { tag: "blue", name: "Blue", ink: States.penBlue },
                { tag: "green", name: "Green", ink: States.penGreen },
                { tag: "yellow", name: "Yellow", ink: States.penYellow }
            ]
        }

        function colourAt(source, x, y) {
            var picture = createTemporaryObject(largeComponent, root, {source: source})
            tryCompare(picture, "status", Image.Ready, 10000)
            waitForRendering(picture)
            return grabImage(picture).pixel(x, y)
        }

        function near(seen, wanted, what) {
            var ok = Math.abs(seen.r - wanted.r) * 255 <= 3 && Math.abs(seen.g - wanted.g) * 255 <= 3
                && Math.abs(seen.b - wanted.b) * 255 <= 3
            verify(ok, what + " reads " + seen + ", the ink is " + wanted)
        }

        function test_swatches_and_pens_show_the_ink(data) {
            // The swatch's centre, and a point inside the pen's body (x 11, y 13 of the 24 grid; the
            // focus image draws the pen at 0.75 from 3, 3).
            near(colourAt(Assets["iconPenColor" + data.name + "Default"], 120, 120), data.ink, "default swatch")
            near(colourAt(Assets["iconPenColor" + data.name + "Focus"], 120, 120), data.ink, "focus swatch")
            near(colourAt(Assets["iconPen" + data.name + "Default"], 110, 130), data.ink, "pen")
            near(colourAt(Assets["iconPen" + data.name + "Focus"], 112, 127), data.ink, "focused pen")
        }
    }

    Component {
        id: logoComponent
        Image {}
    }

    // A logo's drawing fills its box, so a box centred or aligned on the screen
    // shows the drawing so: the ring near the left edge, the tallest bar near the right.
    TestCase {
        name: "Logos"
        when: windowShown

        function test_the_drawing_fills_the_box_data() {
            return [
                { tag: "home", source: Assets.homeLogo, width: 270, height: 80 },
                { tag: "splash", source: Assets.splashLogo, width: 583, height: 172 }
            ]
        }

        function test_the_drawing_fills_the_box(data) {
            var picture = createTemporaryObject(logoComponent, root, {source: data.source})
            tryCompare(picture, "status", Image.Ready, 10000)
            compare(picture.implicitWidth, data.width)
            compare(picture.implicitHeight, data.height)
            waitForRendering(picture)
            var image = grabImage(picture)
            var unit = data.height / 10
            // The ring's stroke at mid-height, and the tallest bar 3 units in from the right.
            verify(Qt.colorEqual(image.pixel(Math.round(unit), Math.round(data.height / 2)), Style.primary_lumaro),
                   "ring: " + image.pixel(Math.round(unit), Math.round(data.height / 2)))
            verify(Qt.colorEqual(image.pixel(Math.round(data.width - 3 * unit), Math.round(data.height * 0.6)), "white"),
                   "bar: " + image.pixel(Math.round(data.width - 3 * unit), Math.round(data.height * 0.6)))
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
