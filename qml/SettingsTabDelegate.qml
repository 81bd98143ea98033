import QtQuick 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// One row of the tab column: the current tab's bar, its icon and its title,
// translated where it is shown.
Item {
    id: row

    property bool current: false
    property url iconNormal
    property url iconSelected
    property string title: ""
    property bool alert: false
    property string tabState: ""

    signal clicked()

    // Tab titles are the untranslated texts of the Strings singleton.
    function translated(source) {
        return qsTranslate("Strings", source)
    }

    objectName: "btnSettingsTab" + tabState
    Accessible.role: Locator.role(Accessible.PageTab)
    Accessible.name: Locator.name(objectName)

    height: Math.max(titleText.implicitHeight, Utils.scale(40))

    Rectangle {
        id: bar
        width: Utils.scale(3)
        height: parent.height
        color: row.current ? Style.primary : Style.transparent
    }

    Image {
        id: icon
        anchors.left: bar.right
        anchors.leftMargin: Utils.scale(17)
        anchors.verticalCenter: parent.verticalCenter
        width: Utils.scale(Style.iconWidth)
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        source: row.current ? row.iconSelected : row.iconNormal
    }

    Text {
        id: titleText
        objectName: "txtSettingsTab" + row.tabState
        anchors.left: icon.right
        anchors.leftMargin: Utils.scale(15)
        anchors.right: alertIcon.visible ? alertIcon.left : parent.right
        anchors.rightMargin: Utils.scale(16)
        anchors.verticalCenter: parent.verticalCenter
        text: row.translated(row.title)
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
        maximumLineCount: 2
        color: row.current ? Style.white : Style.greyLight1
        font.family: Style.fontRegular.name
        font.pixelSize: Utils.scaleFont(18)
        Accessible.role: Locator.role(Accessible.StaticText)
        Accessible.name: Locator.textName(objectName, text)
    }

    Image {
        id: alertIcon
        anchors.right: parent.right
        anchors.rightMargin: Utils.scale(16)
        anchors.verticalCenter: parent.verticalCenter
        visible: row.alert
        width: Utils.scale(16)
        fillMode: Image.PreserveAspectFit
        sourceSize.width: width
        source: Assets.iconSettingsAlert
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.clicked()
    }
}
