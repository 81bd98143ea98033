import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    function restoreProxySettings() { Calls.record("ProxyUtils.restoreProxySettings") }
}
