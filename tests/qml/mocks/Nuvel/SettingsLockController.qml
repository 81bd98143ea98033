import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    property bool hasLock: false
    property bool locked: false

    function checkPin(pin) { Calls.record("SettingsLockController.checkPin"); return false }
    function setPin(newPin, newPinConfirmation) { Calls.record("SettingsLockController.setPin"); return false }
    function removePin() { Calls.record("SettingsLockController.removePin"); return true }
}
