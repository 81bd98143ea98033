import QtQml 2.15

QtObject {
    function branding() { return "Marquel" }
    function releaseFlavour() { return "oem" }
    function releaseChannel() { return "beta" }
    function environment() { return "test" }
    function joinmarquelUrl() { return "https://join.invalid" }
    function isKELM() { return false }
    function isLumaro() { return false }
    function isTARVO() { return false }
    function isVanilla() { return true }
    function userLimit() { return 6 }
    function lobbyUserLimit() { return 100 }
    function box() { return false }
}
