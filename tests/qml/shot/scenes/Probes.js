.pragma library

// Colours a probe expects where translucent layers lie over each other.

function hex(r, g, b) {
    function two(v) {
        var s = Math.round(Math.max(0, Math.min(255, v))).toString(16)
        return s.length < 2 ? "0" + s : s
    }
    return "#" + two(r) + two(g) + two(b)
}

// `top` (a QML colour, its own alpha times `opacity`) over the opaque `under`.
function over(top, opacity, under) {
    var a = top.a * opacity
    return hex((top.r * a + under.r * (1 - a)) * 255, (top.g * a + under.g * (1 - a)) * 255,
               (top.b * a + under.b * (1 - a)) * 255)
}

// The default style's shade behind a modal pop-up: black at half opacity.
function dimmed(under) {
    return Qt.rgba(under.r * 0.5, under.g * 0.5, under.b * 0.5, 1)
}

function opaque(colour) {
    return hex(colour.r * 255, colour.g * 255, colour.b * 255)
}
