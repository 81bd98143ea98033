import QtQuick 2.15
import QtQuick.Layouts 1.15
import "Locator.js" as Locator

// The left bar beside the main panel; full-screen views hide the bar.
RowLayout {
    id: mainLayout
    spacing: 0
    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name("pnlMainWindow")

    property alias mainPanel: mainPanel

    LeftPanel {
        id: leftPanel
        Layout.fillHeight: true
        Layout.preferredWidth: width
        visible: !States.fullScreen
    }

    MainPanel {
        id: mainPanel
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
