import QtQuick 2.15
import Screen 1.0
import "."
import "Locator.js" as Locator

// The shared-items panel while nothing at all is shared.
Flickable {
    id: empty

    signal browse()

    // The steps' width; the footer takes the whole page's.
    readonly property real stepsWidth: Utils.scale(440)

    contentHeight: column.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        width: empty.width

        Image {
            objectName: "imgSharedItemsEmpty"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Utils.scale(Style.sharedItemEmptyIconWidth)
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width
            source: Assets.iconSharedItemsEmpty
            Accessible.role: Locator.role(Accessible.Graphic)
            Accessible.name: Locator.name(objectName)
        }
        Item { width: 1; height: Utils.scale(39) }
        Text {
            objectName: "txtSharedItemsEmptyTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: empty.stepsWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Strings.sharedItemsNothingSharedMessage
            color: Style.white
            font.family: Style.fontBold.name
            font.pixelSize: Utils.scaleFont(24)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
        Item { width: 1; height: Utils.scale(10) }
        Text {
            objectName: "txtSharedItemsEmptyText1"
            anchors.horizontalCenter: parent.horizontalCenter
            width: empty.stepsWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Strings.sharedItemsShareSomethingMessage
            color: Style.notSelectedClearTextColor
            font.family: Style.fontRegular.name
            font.pixelSize: Utils.scaleFont(18)
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName(objectName, text)
        }
        Item { width: 1; height: Utils.scale(30) }
        PrimaryButton {
            locator: "SharedItemsAddItem"
            anchors.horizontalCenter: parent.horizontalCenter
            width: empty.stepsWidth
            fitToText: false
            text: Strings.sharedItemsUploadItemBtn
            onClicked: empty.browse()
        }
        Item { width: 1; height: Utils.scale(50) }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Utils.scale(15)
            Rectangle {
                objectName: "imgSharedItemsEmptySeparator1"
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(80)
                height: Utils.scale(1)
                color: Style.notSelectedTextColor
                Accessible.role: Locator.role(Accessible.Graphic)
                Accessible.name: Locator.name(objectName)
            }
            Text {
                objectName: "txtSharedItemsEmptyOr"
                text: Strings.sharedItemsInstructionsOr
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.pixelSize: Utils.scaleFont(14)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName(objectName, text)
            }
            Rectangle {
                objectName: "imgSharedItemsEmptySeparator2"
                anchors.verticalCenter: parent.verticalCenter
                width: Utils.scale(80)
                height: Utils.scale(1)
                color: Style.notSelectedTextColor
                Accessible.role: Locator.role(Accessible.Graphic)
                Accessible.name: Locator.name(objectName)
            }
        }
        Item { width: 1; height: Utils.scale(50) }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Utils.scale(15)
            SharedItemsIntructionsRectangle {
                number: Strings.sharedItemsInstructionsStepOne
                message: Strings.sharedItemsInstructionsStepOneMessage
            }
            SharedItemsIntructionsRectangle {
                number: Strings.sharedItemsInstructionsStepTwo
                message: Strings.sharedItemsInstructionsStepTwoMessage
            }
            SharedItemsIntructionsRectangle {
                number: Strings.sharedItemsInstructionsStepThird
                message: Strings.sharedItemsInstructionsStepThirdMessage
            }
        }
        // The whole page fits a 1080-line screen only with 60 above the footer
        // in place of 80; its note takes the page's width, so it stays on one line.
        VideoPlayListFooter {
            width: parent.width
            gap: Utils.scale(60)
            textLocator: "txtSharedItemsEmptyText2"
        }
    }
}
