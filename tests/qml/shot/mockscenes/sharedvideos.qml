import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "shared"

// The Videos tab: a local file ready, a video link ready, one playing.
SharedScene {
    tab: 0
    rows: [
        { id: "v1", name: "Quarterly results.mp4", type: Media.TypeVideo, status: Media.StatusReady,
          filesize: 48 * 1048576, localUrl: "file:///tmp/media/v1.mp4", url: "" },
        { id: "v2", name: "Keynote of the spring meeting", type: Media.TypeWebVideo, status: Media.StatusReady,
          filesize: 0, localUrl: "", url: "https://www.youtube.com/watch?v=1" },
        { id: "v3", name: "Lab safety film", type: Media.TypeWebVideo, status: Media.StatusPlaying,
          filesize: 0, localUrl: "", url: "https://vimeo.com/1" }
    ]
    fixedProbes: [[300, 1060, Style.sharedItemsPanelBackgroundColor.toString(), 3]]
    probeItems: [["pnlSharedItemVideos1Play", Style.primaryButtonDefaultColor.toString()]]
}
