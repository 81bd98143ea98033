import QtQml 2.15
import NuvelReal 1.0 as Real

QtObject {
    property Real.Session teacherToConfirm: null
}
