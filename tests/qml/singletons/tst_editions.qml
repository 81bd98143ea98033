import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"
import "../shared/AssetKeys.js" as AssetKeys

// The run's edition (fixture.edition) as Style and Assets see it.
Item {
    id: root
    width: 400
    height: 300

    readonly property var expected: ({
        lumaro: {flags: [false, true, false, false], primary: "#21d3fc", font: "qrc:/fonts/Muli-", homeLogo: 270,
                 splashLogo: 583, radius: 0, toast: 6, effects: true, folder: "qrc:/assets/lumaro/"},
        vanilla: {flags: [false, false, false, true], primary: "#44d9da", font: "qrc:/fonts/Muli-", homeLogo: 270,
                  splashLogo: 495, radius: 0, toast: 6, effects: true, folder: "qrc:/assets/vanilla/"},
        kelm: {flags: [true, false, false, false], primary: "#2970db", font: "qrc:/fonts/Montserrat-", homeLogo: 320,
               splashLogo: 900, radius: 20, toast: 24, effects: false, folder: "qrc:/assets/kelm/"},
        tarvo: {flags: [false, false, true, false], primary: "#c07bf9", font: "qrc:/fonts/Muli-", homeLogo: 197,
                splashLogo: 355, radius: 0, toast: 6, effects: true, folder: "qrc:/assets/tarvo/"}
    })[fixture.edition]

    Component {
        id: pictureComponent
        Image {}
    }

    TestCase {
        name: "Edition"

        function test_the_edition_values() {
            verify(root.expected, "unknown edition " + fixture.edition)
            compare([Style.kelmBranding, Style.lumaroBranding, Style.tarvoBranding, Style.vanillaBranding],
                    root.expected.flags)
            // Linux is this build's desktop.
            compare(Style.windowsNoBranding, Style.vanillaBranding)
            compare(String(Style.primary), root.expected.primary)
            compare(Style.homeLogoWidth, root.expected.homeLogo)
            compare(Style.splashLogoWidth, root.expected.splashLogo)
            compare(Style.buttonRadius(Style.buttonMedium), root.expected.radius)
            compare(Style.toastRadius, root.expected.toast)
            compare(Style.modalDialogEffects, root.expected.effects)
            compare(Assets.folder, root.expected.folder)
        }

        function test_the_font_paths() {
            var kelm = fixture.edition === "kelm"
            var weights = kelm ? ["Light", "Regular", "Medium", "SemiBold", "SemiBold"]
                               : ["Light", "Regular", "Bold", "SemiBold", "ExtraBold"]
            var loaders = [Style.fontLight, Style.fontRegular, Style.fontBold, Style.fontSemiBold, Style.fontExtraBold]
            for (var i = 0; i < loaders.length; ++i) {
                compare(String(loaders[i].source), root.expected.font + weights[i] + ".ttf")
                // Kelm's family is not among the resources: the default family shows.
                tryVerify(function() { return loaders[i].status !== FontLoader.Loading }, 10000)
                compare(loaders[i].status, kelm ? FontLoader.Error : FontLoader.Ready, weights[i])
            }
        }

        function test_every_image_key_loads_data() {
            return Object.keys(AssetKeys.keys).map(function(key) { return {tag: key, key: key} })
        }

        function test_every_image_key_loads(data) {
            compare(Assets[data.key], root.expected.folder + AssetKeys.keys[data.key])
            var picture = createTemporaryObject(pictureComponent, root, {source: Assets[data.key]})
            tryCompare(picture, "status", Image.Ready, 10000)
        }

        function test_the_six_avatars_load() {
            compare(Assets.iconsAttendeeList.length, 6)
            for (var i = 0; i < 6; ++i) {
                compare(Assets.iconsAttendeeList[i], root.expected.folder + "avatar-med-" + (i + 1) + ".svg")
                var picture = createTemporaryObject(pictureComponent, root, {source: Assets.iconsAttendeeList[i]})
                tryCompare(picture, "status", Image.Ready, 10000)
            }
        }
    }

    TestCase {
        name: "ButtonMetrics"

        function test_an_unknown_size_has_no_value_data() {
            return [{tag: "7", size: 7}, {tag: "-1", size: -1}, {tag: "undefined", size: undefined}]
        }

        function test_an_unknown_size_has_no_value(data) {
            compare(Style.buttonWidth(data.size), undefined)
            compare(Style.buttonHeight(data.size), undefined)
            compare(Style.horizontalMarginSize(data.size), undefined)
            compare(Style.verticalMarginSize(data.size), undefined)
            compare(Style.pixelSize(data.size), undefined)
            compare(Style.buttonRadius(data.size), undefined)
        }

        function test_the_sizes() {
            var kelm = fixture.edition === "kelm"
            var rows = [[Style.buttonSmall, 111, 30, 15, kelm ? 7 : 5, kelm ? 12 : 14, kelm ? 15 : 0],
                        [Style.buttonMedium, 133, 40, 20, kelm ? 11 : 10, kelm ? 14 : 16, kelm ? 20 : 0],
                        [Style.buttonBig, 145, 50, 20, 15, kelm ? 16 : 18, kelm ? 25 : 0],
                        [Style.buttonHuge, 167, 60, 25, kelm ? 19 : 20, kelm ? 18 : 20, kelm ? 30 : 0]]
            for (var i = 0; i < rows.length; ++i) {
                var size = rows[i][0]
                compare([Style.buttonWidth(size), Style.buttonHeight(size), Style.horizontalMarginSize(size),
                         Style.verticalMarginSize(size), Style.pixelSize(size), Style.buttonRadius(size)],
                        rows[i].slice(1), "size " + size)
            }
        }
    }

    TestCase {
        name: "Palette"

        function test_translucent_alphas_data() {
            return [{tag: "black_05", colour: Style.black_05, rgb: [12, 16, 29], alpha: 0.05},
                    {tag: "white_3", colour: Style.white_3, rgb: [255, 255, 255], alpha: 0.3},
                    {tag: "white_02", colour: Style.white_02, rgb: [255, 255, 255], alpha: 0.02},
                    {tag: "black1_60", colour: Style.black1_60, rgb: [31, 35, 51], alpha: 0.6},
                    {tag: "dark_four_30", colour: Style.dark_four_30, rgb: [24, 29, 48], alpha: 0.3}]
        }

        function test_translucent_alphas(data) {
            fuzzyCompare(data.colour.a, data.alpha, 0.003)
            fuzzyCompare(data.colour.r * 255, data.rgb[0], 0.5)
            fuzzyCompare(data.colour.g * 255, data.rgb[1], 0.5)
            fuzzyCompare(data.colour.b * 255, data.rgb[2], 0.5)
        }
    }
}
