import QtQuick 2.15
import QtQuick.Controls 2.15
import QtWebEngine 1.10
import Nuvel 1.0
import Screen 1.0
import "."
import "Locator.js" as Locator

// A shared web link on the receiver's display, with back, forward, reload or
// stop, full screen and an address field. The engine's profile keeps nothing
// of a visit and lets no request reach this machine (set up by the program);
// here the page may open no window, file dialog or device.
Rectangle {
    id: webPanel
    objectName: "pnlWebPanel"
    color: Style.presenterPanelBackgroundColor

    readonly property url url: webView ? webView.url : ""
    // Made again after each visit, so that no history or page state of one
    // visit is there for the next.
    readonly property var webView: viewLoader.item
    // Whether the current view has shown a page since it was made.
    property bool used: false

    Accessible.role: Locator.role(Accessible.Pane)
    Accessible.name: Locator.name(objectName)

    // Shared links and typed addresses alike are web pages only.
    function isWebAddress(address) {
        return /^https?:\/\//i.test(address)
    }

    function openShared(address) {
        if (!isWebAddress(address)) {
            console.log("[onPlayWebItem] Not a web address, not opened")
            return
        }
        used = true
        webView.url = address
        addressField.text = address
        titleText.text = webView.title
    }

    function addressToLoad(typed) {
        var text = String(typed).trim()
        return isWebAddress(text) ? text : "http://" + text
    }

    onVisibleChanged: {
        if (!Style.tarvoBranding)
            Utils.forceFullScreen()
        if (visible || !used)
            return
        console.log("[onVisibleChanged]")
        if (webView) {
            webView.url = "about:blank"
            webView.reload()
        }
        addressField.text = ""
        titleText.text = ""
        used = false
        viewLoader.active = false
        viewLoader.active = true
    }

    Connections {
        target: Receiver.meeting
        function onPlayWebItem(mediaId, url) {
            if (url === "") {
                console.log("[onPlayWebItem] Cannot open empty url")
                return
            }
            webPanel.openShared(url)
        }
    }

    Column {
        anchors.fill: parent

        TopPanel {
            id: topPanel
            width: parent.width
            height: visible ? Utils.scale(47) : 0
            visible: !States.fullScreen
            showVerticalDivider: false
        }

        Item {
            width: parent.width
            height: parent.height - topPanel.height - tools.height

            Loader {
                id: viewLoader
                anchors.fill: parent
                sourceComponent: viewComponent
            }

            Component {
                id: viewComponent
                WebEngineView {
                    id: view
                    objectName: "pnlWebView"
                    Accessible.role: Locator.role(Accessible.Pane)
                    Accessible.name: Locator.name(objectName)

                    settings.javascriptCanOpenWindows: false
                    settings.pluginsEnabled: false
                    settings.fullScreenSupportEnabled: false
                    settings.screenCaptureEnabled: false
                    settings.localContentCanAccessFileUrls: false
                    settings.localContentCanAccessRemoteUrls: false
                    settings.webRTCPublicInterfacesOnly: true

                    onLoadingChanged: function(loadRequest) {
                        addressField.text = loadRequest.url
                        if (loadRequest.status === WebEngineView.LoadSucceededStatus)
                            titleText.text = view.title
                    }
                    onFeaturePermissionRequested: function(securityOrigin, feature) {
                        console.log("[Web view] Permission refused:", feature)
                        view.grantFeaturePermission(securityOrigin, feature, false)
                    }
                    onNewViewRequested: function(request) {
                        console.log("[Web view] New window refused")
                    }
                    onFileDialogRequested: function(request) {
                        request.accepted = true
                        request.dialogReject()
                    }
                    onAuthenticationDialogRequested: function(request) {
                        request.accepted = true
                        request.dialogReject()
                    }
                    onColorDialogRequested: function(request) {
                        request.accepted = true
                        request.dialogReject()
                    }
                    onFullScreenRequested: function(request) { request.reject() }
                    onRegisterProtocolHandlerRequested: function(request) { request.reject() }
                }
            }

            MeetingIdIndicator {
                anchors.right: parent.right
                anchors.rightMargin: Utils.scale(20)
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Utils.scale(20)
                visible: States.showMeetingID && States.fullScreen
            }
        }

        Rectangle {
            id: tools
            width: parent.width
            height: Utils.scale(90)
            color: Style.webPanelToolsBackgroundColor

            Column {
                anchors.fill: parent
                anchors.topMargin: Utils.scale(12)
                anchors.bottomMargin: Utils.scale(15)
                spacing: Utils.scale(14)

                Row {
                    id: toolRow
                    x: Utils.scale(States.fullScreen ? 163 : 63)
                    width: parent.width - x - Utils.scale(150)
                    spacing: Utils.scale(26)

                    IconButton {
                        locator: "WebBack"
                        anchors.verticalCenter: parent.verticalCenter
                        enabled: webView !== null && webView.canGoBack
                        defaultImage: enabled ? Assets.iconWebBackDefault : Assets.iconWebBackInactive
                        hoverImage: Assets.iconWebBackFocus
                        onClicked: webView.goBack()
                    }
                    IconButton {
                        locator: "WebForward"
                        anchors.verticalCenter: parent.verticalCenter
                        enabled: webView !== null && webView.canGoForward
                        defaultImage: enabled ? Assets.iconWebForwardDefault : Assets.iconWebForwardInactive
                        hoverImage: Assets.iconWebForwardFocus
                        onClicked: webView.goForward()
                    }
                    IconButton {
                        locator: "WebRefreshCancel"
                        anchors.verticalCenter: parent.verticalCenter
                        defaultImage: webView !== null && webView.loading ? Assets.iconWebCancelDefault : Assets.iconWebRefreshDefault
                        hoverImage: webView !== null && webView.loading ? Assets.iconWebCancelFocus : Assets.iconWebRefreshFocus
                        onClicked: {
                            if (webView.loading)
                                webView.stop()
                            else
                                webView.reload()
                        }
                    }
                    IconButton {
                        id: fullScreenButton
                        locator: "WebFullscreen"
                        anchors.verticalCenter: parent.verticalCenter
                        defaultImage: States.fullScreen ? Assets.iconCollapseDefault : Assets.iconFullScreenDefault
                        onClicked: {
                            States.fullScreen = !States.fullScreen
                            Receiver.floatingWindow.autoMinimize = false
                        }
                    }
                    TextField {
                        id: addressField
                        objectName: "WebPageField"
                        anchors.verticalCenter: parent.verticalCenter
                        width: toolRow.width - x
                        height: Utils.scale(30)
                        color: Style.webPanelPageFieldColor
                        font.family: Style.fontSemiBold.name
                        font.pixelSize: Utils.scaleFont(16)
                        inputMethodHints: Qt.ImhNoPredictiveText
                        selectByMouse: true
                        Accessible.role: Locator.role(Accessible.EditableText)
                        Accessible.name: Locator.name(objectName)
                        background: Rectangle {
                            color: Style.webPanelTextFieldColor
                            radius: Utils.scale(Style.webPanelTextFieldRadius)
                        }
                        onAccepted: {
                            console.log("[onAccepted] -> textfield: " + text)
                            if (text.trim() === "")
                                return
                            var urlToLoad = webPanel.addressToLoad(text)
                            console.log("[onAccepted] -> urlToLoad: " + urlToLoad)
                            webPanel.used = true
                            webView.url = urlToLoad
                        }
                    }
                }

                Text {
                    id: titleText
                    objectName: "txtWebTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    // A page's title, never markup.
                    textFormat: Text.PlainText
                    color: Style.white
                    font.family: Style.fontExtraBold.name
                    font.pixelSize: Utils.scaleFont(15)
                    Accessible.role: Locator.role(Accessible.StaticText)
                    Accessible.name: Locator.textName(objectName, text)
                }
            }
        }
    }
}
