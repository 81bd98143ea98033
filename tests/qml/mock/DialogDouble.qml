import QtQml 2.15

// Stands for the window's question box: keeps the last request's texts and
// actions so a test can answer it.
QtObject {
    property string title: ""
    property string buttonText: ""
    property int buttons: 0
    property var acceptAction: null
    property var rejectAction: null
    property int shown: 0
    property int closed: 0

    function show(title, message, buttonText, buttons, acceptAction, rejectAction) {
        this.title = title
        this.buttonText = buttonText
        this.buttons = buttons
        this.acceptAction = acceptAction || null
        this.rejectAction = rejectAction || null
        shown += 1
    }

    function close() {
        closed += 1
    }

    function accept() {
        if (acceptAction)
            acceptAction()
    }

    function reject() {
        if (rejectAction)
            rejectAction()
    }

    function reset() {
        title = ""
        buttonText = ""
        buttons = 0
        acceptAction = null
        rejectAction = null
        shown = 0
        closed = 0
    }
}
