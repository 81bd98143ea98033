import QtQuick 2.15
import Nuvel 1.0
import "qrc:/qml"
import "shared"

// The Other tab: a document, a picture, a sound and an archive.
SharedScene {
    tab: 2
    rows: [
        { id: "o1", name: "Agenda.pdf", type: Media.TypePDF, status: Media.StatusReady,
          filesize: 320 * 1024, localUrl: "file:///tmp/media/o1.pdf", url: "" },
        { id: "o2", name: "Whiteboard photo.png", type: Media.TypeImage, status: Media.StatusReady,
          filesize: 2 * 1048576, localUrl: "file:///tmp/media/o2.png", url: "" },
        { id: "o3", name: "Interview.mp3", type: Media.TypeAudio, status: Media.StatusReady,
          filesize: 6 * 1048576, localUrl: "file:///tmp/media/o3.mp3", url: "" },
        { id: "o4", name: "Sources.zip", type: Media.TypeZip, status: Media.StatusReady,
          filesize: 12 * 1048576, localUrl: "file:///tmp/media/o4.zip", url: "" }
    ]
    fixedProbes: [[300, 1060, Style.sharedItemsPanelBackgroundColor.toString(), 3]]
}
