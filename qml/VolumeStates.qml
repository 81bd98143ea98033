pragma Singleton
import QtQuick 2.15
import Nuvel 1.0

// How loud the receiver plays, for the volume buttons' images. The off state
// is the base state, so its name is empty.
Item {
    id: volumeStates

    readonly property string volumeOff: ""
    readonly property string volumeLow: "volumeLowSate"
    readonly property string volumeHigh: "volumeHighState"

    readonly property real volume: Receiver.meeting ? Receiver.meeting.volume : 0
    readonly property bool speakersEnabled: Receiver.meeting ? Receiver.meeting.speakersEnabled : false

    state: volumeLow

    onStateChanged: console.log("Volume state changed:", state)

    states: [
        State {
            name: volumeStates.volumeOff
            when: !volumeStates.speakersEnabled || volumeStates.volume === 0.0
        },
        State {
            name: volumeStates.volumeLow
            when: volumeStates.volume > 0.0 && volumeStates.volume <= 0.5
        },
        State {
            name: volumeStates.volumeHigh
            when: volumeStates.volume > 0.5
        }
    ]
}
