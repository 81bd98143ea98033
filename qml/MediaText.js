.pragma library

// Texts the shared-items rows derive from an item.

// The domain a link's name belongs to: news.example.org -> example.org, a
// host under a country's second level (a.b.example.co.uk) keeps three labels.
function rootDomain(name) {
    var text = String(name)
    var scheme = text.indexOf("://")
    var host = scheme >= 0 ? text.substring(scheme + 3) : text
    var slash = host.indexOf("/")
    if (slash >= 0)
        host = host.substring(0, slash)
    var colon = host.indexOf(":")
    if (colon >= 0)
        host = host.substring(0, colon)
    var query = host.indexOf("?")
    if (query >= 0)
        host = host.substring(0, query)
    var labels = host.split(".")
    if (labels.length <= 2)
        return host
    var last = labels.slice(-2)
    if (last[0].length === 2 && last[1].length === 2)
        return labels.slice(-3).join(".")
    return last.join(".")
}

// A file name's extension in capitals, without the point.
function extension(name) {
    var text = String(name)
    var dot = text.lastIndexOf(".")
    return dot >= 0 ? text.substring(dot + 1).toUpperCase() : ""
}
