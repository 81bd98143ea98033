import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    enum ProxyType {
        NoProxy,
        HttpProxy,
        Socks5Proxy,
        ProxyAutoConfiguration,
        SystemProxy,
        UnknownProxy
    }

    property int proxyType: ProxyUtils.NoProxy
    property string proxyIp: ""
    property string proxyPort: ""
    property string proxyUser: ""
    property string proxyPassword: ""
    property string proxyPac: ""
    property bool modifiedSettings: false
    readonly property string proxyNoneStr: "none"
    readonly property string proxySystemStr: "system"
    readonly property string proxyPacStr: "pac"
    readonly property string proxyManualStr: "manual"
    readonly property string proxyUnknownStr: "unknown"
    readonly property string proxyState: proxyType === ProxyUtils.NoProxy ? proxyNoneStr
                                       : proxyType === ProxyUtils.HttpProxy || proxyType === ProxyUtils.Socks5Proxy ? proxyManualStr
                                       : proxyType === ProxyUtils.ProxyAutoConfiguration ? proxyPacStr
                                       : proxyType === ProxyUtils.SystemProxy ? proxySystemStr : proxyUnknownStr

    signal proxyConfigured(string error)

    function restoreProxySettings() { Calls.record("ProxyUtils.restoreProxySettings") }
    function applyProxySettings() { Calls.record("ProxyUtils.applyProxySettings") }
}
