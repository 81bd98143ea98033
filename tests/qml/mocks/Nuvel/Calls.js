.pragma library

// What the views asked of the mock objects, in order: "<object>.<call>" with
// its arguments after a space. Tests read and clear it.
var calls = []

function record(name, args) {
    calls.push(args === undefined ? name : name + " " + args)
}

function clear() {
    calls.length = 0
}

function count(name) {
    var n = 0
    for (var i = 0; i < calls.length; ++i) {
        if (calls[i] === name || calls[i].indexOf(name + " ") === 0)
            ++n
    }
    return n
}
