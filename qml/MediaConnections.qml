import QtQuick 2.15
import Nuvel 1.0
import "."

// The toasts of the meeting's media list: a shared item, a refused one.
Item {
    visible: false

    Connections {
        target: Receiver.meeting ? Receiver.meeting.mediaList : null
        function onErrorMedia(error, type) {
            console.warn("ErrorMedia", error)
            toast.show(error === Media.AnotherUploadInProgress ? Strings.sharedMediaErrorUploading
                                                               : Strings.sharedMediaErrorUnsupported)
        }
        // The toast takes markup: an attendee's file name is escaped.
        function onMediaAdded(media) {
            if (media.type === Media.TypeWeb || media.type === Media.TypeWebVideo)
                toast.show(Strings.sharedMediaLinkShared)
            else
                toast.show(Strings.sharedMediaFileShared.arg(Strings.escapeHtml(media.displayableName)))
        }
    }
}
