import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// Offers or requires a new version, counts down to the meeting unless the
// update is forced, and shows the download.
Item {
    id: updatePanel

    readonly property bool forceUpdate: Receiver.version.forcedUpdate
    readonly property bool downloading: Receiver.version.downloading
    readonly property bool countDownWanted: visible && !forceUpdate && !downloading
    readonly property alias countDown: countDown

    onCountDownWantedChanged: {
        if (countDownWanted)
            countDown.start()
        else
            countDown.stop()
    }

    function install() {
        Analytics.updateButtonPressed()
        if (forceUpdate) {
            Receiver.version.updateApp()
            return
        }
        countDown.stop()
        // The question outlives the view when another view takes over meanwhile;
        // its answer then leaves that view and the stopped count alone.
        dialog.show(Strings.updateTitle, Strings.updateNotStartMeeting, Strings.installUpdate,
                    Dialog.Yes | Dialog.Cancel,
                    function() {
                        if (Receiver.system.online)
                            Receiver.version.updateApp()
                        else if (updatePanel.visible)
                            updatePanel.close()
                    },
                    function() {
                        if (updatePanel.countDownWanted)
                            countDown.start()
                    })
    }

    // Without updating: the view does not come back by itself.
    function close() {
        countDown.stop()
        dialog.close()
        States.updatePanelActive = false
        if (States.initUpdate)
            Receiver.resetMeeting()
        else
            States.state = States.homeState
        States.initUpdate = false
    }

    Connections {
        target: Receiver.version
        function onUpdateSuccess() {
            if (updatePanel.visible)
                updatePanel.close()
        }
        // A download started elsewhere shows its progress here.
        function onDownloadBytesReceivedChanged() {
            if (!Receiver.system.online)
                return
            States.updatePanelActive = true
            States.state = States.updateState
        }
    }

    Connections {
        target: Receiver.system
        function onOnlineChanged() {
            if (!Receiver.system.online && updatePanel.visible && !updatePanel.forceUpdate)
                updatePanel.close()
        }
    }

    Column {
        id: offer
        visible: !updatePanel.downloading
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Utils.scale(240)
        anchors.rightMargin: Utils.scale(240)
        spacing: Utils.scale(48)

        Column {
            width: parent.width
            spacing: Utils.scale(24)

            Text {
                width: parent.width
                text: updatePanel.forceUpdate ? Strings.updateRequired : Strings.updateAvailable
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName("txtUpdateAvailableTitle", text)
                color: Style.white
                font.family: Style.fontExtraBold.name
                font.weight: Font.ExtraBold
                font.pixelSize: Utils.scaleFont(40)
                wrapMode: Text.WordWrap
            }

            Text {
                width: parent.width
                text: updatePanel.forceUpdate ? Strings.updateRequiredDescription : Strings.updateAvailableDescription
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName("txtUpdateAvailableDescription", text)
                color: Style.white
                font.family: Style.fontLight.name
                font.weight: Font.Light
                font.pixelSize: Utils.scaleFont(40)
                wrapMode: Text.WordWrap
            }
        }

        Row {
            id: actions
            spacing: Utils.scale(48)

            Row {
                id: buttons
                spacing: Utils.scale(19)

                PrimaryButton {
                    locator: "UpdateInstall"
                    size: Style.buttonBig
                    fitToText: false
                    width: updatePanel.width * 0.3
                    text: Strings.installUpdate
                    enabled: !updatePanel.downloading && Receiver.system.internet
                    onClicked: updatePanel.install()
                }

                SecondaryButton {
                    locator: "UpdateNotNow"
                    size: Style.buttonBig
                    fitToText: false
                    width: updatePanel.width * 0.3
                    text: Strings.notNow
                    visible: !updatePanel.forceUpdate
                    enabled: !updatePanel.downloading
                    onClicked: updatePanel.close()
                }
            }

            Text {
                objectName: "updateCountDownText"
                anchors.verticalCenter: parent.verticalCenter
                width: offer.width - buttons.width - actions.spacing
                wrapMode: Text.WordWrap
                visible: !updatePanel.forceUpdate
                text: Strings.meetingWillStart.arg(countDown.currentTime)
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName("txtUpdateAvailableTimeout", text)
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(18)

                CountDown {
                    id: countDown
                    onFinished: {
                        if (updatePanel.visible)
                            updatePanel.close()
                    }
                }
            }
        }
    }

    Column {
        id: download
        visible: updatePanel.downloading
        anchors.verticalCenter: parent.verticalCenter
        x: Utils.scale(659)
        width: Utils.scale(600)
        spacing: Utils.scale(70)

        Text {
            width: parent.width
            text: Strings.downloadingUpdateMessage
            Accessible.role: Locator.role(Accessible.StaticText)
            Accessible.name: Locator.textName("txtDownloadingUpdateTitle", text)
            color: Style.white
            font.family: Style.fontExtraBold.name
            font.weight: Font.ExtraBold
            font.pixelSize: Utils.scaleFont(36)
            wrapMode: Text.WordWrap
        }

        Column {
            width: parent.width
            spacing: Utils.scale(25)

            Rectangle {
                id: progressTrack
                objectName: "updateProgressTrack"
                width: parent.width
                height: Utils.scale(6)
                color: Style.progressBarBackgroundColor

                Rectangle {
                    objectName: "updateProgressFill"
                    height: parent.height
                    width: Receiver.version.downloadSize > 0
                           ? parent.width * Math.min(1, Receiver.version.downloadBytesReceived
                                                         / Receiver.version.downloadSize)
                           : 0
                    color: Style.progressBarForegroundColor
                }
            }

            Text {
                text: Strings.downloadingUpdateProgress.arg(Assets.humanFileSize(Receiver.version.downloadBytesReceived))
                                                       .arg(Assets.humanFileSize(Receiver.version.downloadSize))
                Accessible.role: Locator.role(Accessible.StaticText)
                Accessible.name: Locator.textName("txtDownloadingUpdateProgress", text)
                color: Style.white
                font.family: Style.fontRegular.name
                font.pixelSize: Utils.scaleFont(18)
            }
        }
    }

    // The way out while a forced update downloads; closing asks as the window does.
    OptionButton {
        id: exitButton
        locator: "HomeExit"
        anchors.left: parent.left
        anchors.leftMargin: Utils.scale(150)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Utils.scale(80)
        visible: updatePanel.downloading && Receiver.system.type === SystemManager.Windows
        text: Strings.exit
        imageDefault: Assets.iconExitDefault
        imageFocus: Assets.iconExitFocus
        onClicked: updatePanel.Window.window.close()
    }

    Image {
        anchors.right: parent.right
        anchors.rightMargin: Utils.scale(150)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Utils.scale(80)
        source: Assets.homeLogo
        Accessible.role: Locator.role(Accessible.Graphic)
        Accessible.name: Locator.name("imgHome")
        width: Utils.scale(Style.homeLogoWidth)
        sourceSize.width: width
        fillMode: Image.PreserveAspectFit
    }
}
