import QtQml 2.15
import "Calls.js" as Calls

QtObject {
    property string path: "/tmp/media"
    property MediaListModel files: MediaListModel {}
    property FilterProxyModel filterProxyModel: FilterProxyModel {}

    signal mediaAdded(Media media)
    signal errorMedia(int error, int type)

    function addMedia(url, copy) { Calls.record("MediaList.addMedia", url + " " + copy) }
    function stopPlayingAllMedia() { Calls.record("MediaList.stopPlayingAllMedia") }
    function playMediaItem(id) { Calls.record("MediaList.playMediaItem", id) }
    function pauseMediaItem(id) { Calls.record("MediaList.pauseMediaItem", id) }
    function removeMedia(from, id) { Calls.record("MediaList.removeMedia", from + " " + id) }
}
