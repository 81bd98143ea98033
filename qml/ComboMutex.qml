import QtQml 2.15

// Keeps at most one list of a page's combo boxes open.
QtObject {
    property var controls: []

    function open(source) {
        for (var i = 0; i < controls.length; ++i) {
            if (controls[i] !== source)
                controls[i].popup.close()
        }
    }
}
