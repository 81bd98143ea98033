import QtQuick 2.15
import QtQuick.Controls 2.15
import Nuvel 1.0
import Screen 1.0
import "."

// The audio and video page: the receiver's own voice and camera, and the
// devices it uses. Only the user's choice changes a device: a list or a
// setting that changes moves the row, never the device.
Column {
    id: audioVideo

    readonly property bool voip: Receiver.settings.cameraEnable

    spacing: Utils.scale(20)

    ComboMutex {
        id: mutex
        controls: [voipRow, speakersRow, micRow, cameraRow]
    }

    ComboBoxControl {
        id: voipRow
        locator: "cbxVoIP"
        width: parent.width
        sectionTitle: Strings.audioSettingsVoIPTitle
        enabled: Receiver.meeting.sessions.count === 0
        comboBoxModel: [Strings.offModel, Strings.onModel]
        currentIndex: audioVideo.voip ? 1 : 0
        // An index that follows the setting already holds it; the user's choice is passed on.
        onActivated: {
            Receiver.enableVoIP(index === 1)
            currentIndex = Qt.binding(function() { return audioVideo.voip ? 1 : 0 })
        }
        Connections {
            target: voipRow.popup
            function onOpened() { mutex.open(voipRow) }
        }
    }

    Column {
        width: parent.width
        spacing: Utils.scale(5)

        DeviceChoiceRow {
            id: speakersRow
            locator: "cbxSpeakers"
            width: parent.width
            sectionTitle: Strings.audioSettingsSpeakersSectionTitle
            devices: Receiver.system.outputDevices
            stored: Receiver.settings.playoutDevice
            onChosen: Receiver.setOutputDevice(device)
            Connections {
                target: speakersRow.popup
                function onOpened() { mutex.open(speakersRow) }
            }
        }
        DeviceChoiceRow {
            id: micRow
            locator: "cbxMicrophone"
            width: parent.width
            visible: audioVideo.voip
            sectionTitle: Strings.audioSettingsMicrophoneSectionTitle
            devices: Receiver.system.inputDevices
            stored: Receiver.settings.recordingDevice
            onChosen: Receiver.setInputDevice(device)
            Connections {
                target: micRow.popup
                function onOpened() { mutex.open(micRow) }
            }
        }
    }

    DeviceChoiceRow {
        id: cameraRow
        locator: "cbxCamera"
        width: parent.width
        visible: audioVideo.voip
        sectionTitle: Strings.audioSettingsCameraSectionTitle
        devices: Receiver.system.cameraDevices
        stored: Receiver.settings.cameraDevice
        onChosen: Receiver.setCameraDevice(device)
        Connections {
            target: cameraRow.popup
            function onOpened() { mutex.open(cameraRow) }
        }
    }
}
