import QtQuick 2.15
import QtQuick.Layouts 1.15

// The left bar beside the main panel; full-screen views hide the bar.
RowLayout {
    id: mainLayout
    spacing: 0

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
