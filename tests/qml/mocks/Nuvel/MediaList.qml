import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    property string path: "/tmp/media"

    function addMedia(url, copy) { Calls.record("MediaList.addMedia", url + " " + copy) }
    function stopPlayingAllMedia() { Calls.record("MediaList.stopPlayingAllMedia") }
}
