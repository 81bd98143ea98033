.pragma library
.import Nuvel 1.0 as Nuvel

// Accessible roles and names that test tools find elements by: a type prefix
// and a stable name ("btnShutDown"); a text's name carries its current text
// after the token. A released build carries no role and no name. Fields that
// hold a password or a PIN use name() alone, never their value.

var token = "|"
var noRole = 0
var noName = ""
var releasedChannel = "released"

var disabledCache = null

// Read once per engine: the release channel is fixed for the run.
function disabled() {
    if (disabledCache === null)
        disabledCache = Nuvel.Receiver.config.releaseChannel() === releasedChannel
    return disabledCache
}

function role(accessibleRole) {
    return disabled() ? noRole : accessibleRole
}

function name(elementName) {
    return disabled() ? noName : elementName
}

function textName(elementName, text) {
    return disabled() ? noName : elementName + token + text
}
