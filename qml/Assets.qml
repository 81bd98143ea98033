pragma Singleton
import QtQuick 2.15
import Nuvel 1.0

// Image paths of the edition, the attendees' avatars and file-size texts.
QtObject {
    // The first edition that applies; the rest share the plain folder.
    readonly property string folder: Style.kelmBranding ? "qrc:/assets/kelm/"
                                   : Style.lumaroBranding ? "qrc:/assets/lumaro/"
                                   : Style.tarvoBranding ? "qrc:/assets/tarvo/"
                                   : "qrc:/assets/vanilla/"

    readonly property string background: folder + "background.png"
    readonly property string spinner: folder + "ic-spinner-primary.svg"
    readonly property string homeLogo: folder + "home-logo.svg"
    readonly property string splashLogo: folder + "home-logo-large.svg"
    readonly property string iconCursorDefault: folder + "ic-cursor-default.svg"
    readonly property string iconCursorFocus: folder + "ic-cursor-focus.svg"
    readonly property string iconCursorInactive: folder + "ic-cursor-inactive.svg"
    readonly property string iconEraserDefault: folder + "ic-eraser-default.svg"
    readonly property string iconEraserFocus: folder + "ic-eraser-focus.svg"
    readonly property string iconEraserInactive: folder + "ic-eraser-inactive.svg"
    readonly property string iconCaptureDefault: folder + "ic-capture-default.svg"
    readonly property string iconCaptureFocus: folder + "ic-capture-focus.svg"
    readonly property string iconCaptureInactive: folder + "ic-capture-inactive.svg"
    readonly property string iconWhiteboardDefault: folder + "ic-whiteboard-default.svg"
    readonly property string iconWhiteboardFocus: folder + "ic-whiteboard-focus.svg"
    readonly property string iconWhiteboardInactive: folder + "ic-whiteboard-inactive.svg"
    readonly property string iconVideoPlaylistDefault: folder + "ic-playlist-default.svg"
    readonly property string iconVideoPlaylistFocus: folder + "ic-playlist-focus.svg"
    readonly property string iconVideoPlaylistInactive: folder + "ic-playlist-inactive.svg"
    readonly property string iconSharedItemsDefault: folder + "ic-shared-items-default.svg"
    readonly property string iconSharedItemsFocus: folder + "ic-shared-items-focus.svg"
    readonly property string iconSharedItemsInactive: folder + "ic-shared-items-inactive.svg"
    readonly property string iconMicDefault: folder + "ic-mic-default.svg"
    readonly property string iconMicFocus: folder + "ic-mic-focus.svg"
    readonly property string iconMicInactive: folder + "ic-mic-inactive.svg"
    readonly property string iconCameraDefault: folder + "ic-camera-default.svg"
    readonly property string iconCameraFocus: folder + "ic-camera-focus.svg"
    readonly property string iconCameraInactive: folder + "ic-camera-inactive.svg"
    readonly property string iconCloseDefault: folder + "ic-close-default.svg"
    readonly property string iconCloseFocus: folder + "ic-close-focus.svg"
    readonly property string iconCloseInactive: folder + "ic-close-inactive.svg"
    readonly property string iconWebBackDefault: folder + "ic-web-back-default.svg"
    readonly property string iconWebBackFocus: folder + "ic-web-back-focus.svg"
    readonly property string iconWebBackInactive: folder + "ic-web-back-inactive.svg"
    readonly property string iconWebForwardDefault: folder + "ic-web-forward-default.svg"
    readonly property string iconWebForwardFocus: folder + "ic-web-forward-focus.svg"
    readonly property string iconWebForwardInactive: folder + "ic-web-forward-inactive.svg"
    readonly property string iconClearDefault: folder + "ic-clear-default.svg"
    readonly property string iconClearFocus: folder + "ic-clear-focus.svg"
    readonly property string iconClearInactive: folder + "ic-clear-inactive.svg"
    readonly property string iconFullScreenDefault: folder + "ic-fullscreen-default.svg"
    readonly property string iconFullScreenFocus: folder + "ic-fullscreen-focus.svg"
    readonly property string iconHomeDefault: folder + "ic-home-default.svg"
    readonly property string iconHomeFocus: folder + "ic-home-focus.svg"
    readonly property string iconCollapseDefault: folder + "ic-collapse-default.svg"
    readonly property string iconCollapseFocus: folder + "ic-collapse-focus.svg"
    readonly property string iconWebRefreshDefault: folder + "ic-web-refresh-default.svg"
    readonly property string iconWebRefreshFocus: folder + "ic-web-refresh-focus.svg"
    readonly property string iconWebCancelDefault: folder + "ic-web-cancel-default.svg"
    readonly property string iconWebCancelFocus: folder + "ic-web-cancel-focus.svg"
    readonly property string iconSettingsDefault: folder + "ic-settings-default.svg"
    readonly property string iconSettingsFocus: folder + "ic-settings-focus.svg"
    readonly property string iconNewMeetingDefault: folder + "ic-new-default.svg"
    readonly property string iconNewMeetingFocus: folder + "ic-new-focus.svg"
    readonly property string iconPowerDefault: folder + "ic-power-default.svg"
    readonly property string iconPowerFocus: folder + "ic-power-focus.svg"
    readonly property string iconExitDefault: folder + "ic-exit-default.svg"
    readonly property string iconExitFocus: folder + "ic-exit-focus.svg"
    readonly property string iconChevronRightDefault: folder + "ic-chevron-right-default.svg"
    readonly property string iconChevronRightFocus: folder + "ic-chevron-right-focus.svg"
    readonly property string iconArrowLeftDefault: folder + "ic-arrow-left-default.svg"
    readonly property string iconArrowLeftFocus: folder + "ic-arrow-left-focus.svg"
    readonly property string iconVolumeOffDefault: folder + "ic-volume-off-default.svg"
    readonly property string iconVolumeOffFocus: folder + "ic-volume-off-focus.svg"
    readonly property string iconVolumeOffSelected: folder + "ic-volume-off-selected.svg"
    readonly property string iconVolumeLowDefault: folder + "ic-volume-low-default.svg"
    readonly property string iconVolumeLowFocus: folder + "ic-volume-low-focus.svg"
    readonly property string iconVolumeLowSelected: folder + "ic-volume-low-selected.svg"
    readonly property string iconVolumeHighDefault: folder + "ic-volume-high-default.svg"
    readonly property string iconVolumeHighFocus: folder + "ic-volume-high-focus.svg"
    readonly property string iconVolumeHighSelected: folder + "ic-volume-high-selected.svg"
    readonly property string iconVolumeInactive: folder + "ic-sound-inactive.svg"
    readonly property string iconPenInactive: folder + "ic-pen-inactive.svg"
    readonly property string iconPenBlackDefault: folder + "ic-pen-black-default.svg"
    readonly property string iconPenBlackFocus: folder + "ic-pen-black-focus.svg"
    readonly property string iconPenRedDefault: folder + "ic-pen-red-default.svg"
    readonly property string iconPenRedFocus: folder + "ic-pen-red-focus.svg"
    readonly property string iconPenBlueDefault: folder + "ic-pen-blue-default.svg"
    readonly property string iconPenBlueFocus: folder + "ic-pen-blue-focus.svg"
    readonly property string iconPenGreenDefault: folder + "ic-pen-green-default.svg"
    readonly property string iconPenGreenFocus: folder + "ic-pen-green-focus.svg"
    readonly property string iconPenYellowDefault: folder + "ic-pen-yellow-default.svg"
    readonly property string iconPenYellowFocus: folder + "ic-pen-yellow-focus.svg"
    readonly property string iconPenColorBlackDefault: folder + "pen-black-colour-default.svg"
    readonly property string iconPenColorBlackFocus: folder + "pen-black-colour-focus.svg"
    readonly property string iconPenColorRedDefault: folder + "pen-red-colour-default.svg"
    readonly property string iconPenColorRedFocus: folder + "pen-red-colour-focus.svg"
    readonly property string iconPenColorBlueDefault: folder + "pen-blue-colour-default.svg"
    readonly property string iconPenColorBlueFocus: folder + "pen-blue-colour-focus.svg"
    readonly property string iconPenColorGreenDefault: folder + "pen-green-colour-default.svg"
    readonly property string iconPenColorGreenFocus: folder + "pen-green-colour-focus.svg"
    readonly property string iconPenColorYellowDefault: folder + "pen-yellow-colour-default.svg"
    readonly property string iconPenColorYellowFocus: folder + "pen-yellow-colour-focus.svg"
    readonly property string iconGeneralTabDefault: folder + "ic-general-default.svg"
    readonly property string iconGeneralTabSelected: folder + "ic-general-focus.svg"
    readonly property string iconManagementTabDefault: folder + "ic-av-default.svg"
    readonly property string iconManagementTabSelected: folder + "ic-av-focus.svg"
    readonly property string iconDisplayTabDefault: folder + "ic-display-default.svg"
    readonly property string iconDisplayTabSelected: folder + "ic-display-focus.svg"
    readonly property string iconAudioTabDefault: folder + "ic-sound-default.svg"
    readonly property string iconAudioTabSelected: folder + "ic-sound-focus.svg"
    readonly property string iconAudioVideoTabDefault: folder + "ic-av-default.svg"
    readonly property string iconAudioVideoTabSelected: folder + "ic-av-focus.svg"
    readonly property string iconNetworkTabDefault: folder + "ic-connect-default.svg"
    readonly property string iconNetworkTabSelected: folder + "ic-connect-focus.svg"
    readonly property string iconSecurityTabDefault: folder + "ic-security-default.svg"
    readonly property string iconSecurityTabSelected: folder + "ic-security-focus.svg"
    readonly property string iconInfoDefault: folder + "ic-info-white.svg"
    readonly property string iconInfoPrimaryDefault: folder + "ic-info-primary.svg"
    readonly property string iconInfoPrimary: folder + "ic-info-primary.svg"
    readonly property string iconSettingsAlert: folder + "ic-alert-orange.svg"
    readonly property string iconSettingsError: folder + "ic-error-red.svg"
    readonly property string iconCheckPrimary: folder + "ic-check-primary.svg"
    readonly property string iconCheckFocus: folder + "ic-check-focus.svg"
    readonly property string iconDeleteFocus: folder + "ic-delete-focus.svg"
    readonly property string iconErrorRed: folder + "ic-error-large-red.svg"
    readonly property string iconOfflineGreyLight1: folder + "ic-offline-grey-light-1.svg"
    readonly property string iconCasting: folder + "ic-casting.svg"
    readonly property string iconPause: folder + "ic-pause.svg"
    readonly property string iconPlay: folder + "ic-play.svg"
    readonly property string iconGrid: folder + "ic-grid.svg"
    readonly property string iconLockedDefault: folder + "locked-default.svg"
    readonly property string iconLockedPressed: folder + "locked-pressed.svg"
    readonly property string iconUnlockedDefault: folder + "unlocked-default.svg"
    readonly property string iconUnlockedPressed: folder + "unlocked-pressed.svg"
    readonly property string selectorBackground: folder + "slider-bg.svg"
    readonly property string selectorBackgroundAlt: folder + "slider-bg-alt.svg"
    readonly property string powerMenuBackground: folder + "options-bg.svg"
    readonly property string radioButtonDefault: folder + "ic-radio-default.svg"
    readonly property string radioButtonFocus: folder + "ic-radio-focus.svg"
    readonly property string noConnectionsGrid: folder + "no-connections-grid-graphic.svg"
    readonly property string connectionsGrid: folder + "connect-grid-graphic.svg"
    readonly property string connectionsGridSmall: folder + "connect-grid-graphic-small.svg"
    readonly property string inviteBoxMarker: folder + "grid-invitebox-marker.svg"
    readonly property string iconAttendeeListEmptyHighDpi: folder + "no-connections-graphic.svg"
    readonly property string iconPresenterEmpty: folder + "no-connections-graphic.svg"
    readonly property string iconVideoPlayListEmpty: folder + "no-videos-graphic.svg"
    readonly property string iconSharedItemsEmpty: folder + "no-shared-items.svg"
    readonly property string iconSharedVideosListEmpty: folder + "no-shared-videos.svg"
    readonly property string iconSharedLinksListEmpty: folder + "no-shared-links.svg"
    readonly property string iconSharedOthersListEmpty: folder + "no-shared-files.svg"
    readonly property string iconParticipantListEmpty: folder + "no-connections-unlimited.svg"
    readonly property string iconVideoPlayListDeleteItems: folder + "ic-delete-items.svg"
    readonly property string iconVideoPlayListYoutubeSource: folder + "ic-youtube.svg"
    readonly property string iconVideoPlayListVimeoSource: folder + "ic-vimeo.svg"
    readonly property string iconVideoPlayListVideoThumbnail: folder + "video-thumbnail.svg"
    readonly property string iconVideoPlayListVideoYoutubeThumbnail: folder + "video-youtube-thumbnail.svg"
    readonly property string iconVideoPlayListVideoVimeoThumbnail: folder + "video-vimeo-thumbnail.svg"
    readonly property string iconVideoPlayListWebThumbnail: folder + "web-thumbnail.svg"
    readonly property string iconVideoPlayListVideoPlayingThumbnail: folder + "video-playing-thumbnail.svg"
    readonly property string iconPlayOverlayDefault: folder + "play-overlay-default.svg"
    readonly property string iconFileDialogDrive: folder + "ic-drive.svg"
    readonly property string iconFileDialogFolder: folder + "ic-folder.svg"
    readonly property string iconFileDialogFile: folder + "ic-file.svg"
    readonly property string iconFileDialogAudio: folder + "ic-audio.svg"
    readonly property string iconFileDialogVideo: folder + "ic-video.svg"
    readonly property string iconFileDialogZipped: folder + "ic-zipped.svg"
    readonly property string iconFileDialogImage: folder + "ic-image.svg"
    readonly property string iconSharedOthersAudioThumbnail: folder + "audio-thumbnail.svg"
    readonly property string iconSharedOthersFileThumbnail: folder + "file-thumbnail.svg"
    readonly property string iconSharedOthersImageThumbnail: folder + "image-thumbnail.svg"
    readonly property string iconSharedOthersZipThumbnail: folder + "zip-thumbnail.svg"
    readonly property string successIcon: folder + "ic-activated.svg"
    readonly property string floatingWindowIcon: folder + "ic-floating-id.svg"
    readonly property string floatingWindowDrag: folder + "floating-id-drag.svg"
    readonly property string teacherActiveIcon: folder + "ic-teacher-active.svg"
    readonly property string teacherInactiveIcon: folder + "ic-teacher-inactive.svg"
    readonly property string iconAvatarTeacherDefault: folder + "avatar-teacher-med.svg"
    readonly property string participantsIcon: folder + "ic-participants.svg"
    readonly property string receiverIcon: folder + "avatar-med-1.svg"

    // Given to attendees in this order; at most this many hold one at a time.
    readonly property var iconsAttendeeList: [folder + "avatar-med-1.svg", folder + "avatar-med-2.svg",
        folder + "avatar-med-3.svg", folder + "avatar-med-4.svg", folder + "avatar-med-5.svg",
        folder + "avatar-med-6.svg"]

    // Client identifier to the avatar it holds. Identifiers come from remote
    // clients, so the map has no prototype: "__proto__" or "hasOwnProperty"
    // are keys like any other.
    property var avatarMap: Object.create(null)

    function getAvatarForId(id) {
        if (!id) {
            console.warn("getAvatarForId :: not valid id - falsy id")
            return ""
        }
        if (id === "admin-receiver")
            return receiverIcon
        // Teachers have an avatar of their own and never take one of the list.
        var session = Receiver.meeting.getSession(String(id))
        if (session && session.teacherStatus !== 0) {
            var teacherAvatar = Receiver.meeting.getTeacherAvatarURL(String(id))
            return teacherAvatar !== "" ? teacherAvatar : iconAvatarTeacherDefault
        }
        if (Object.prototype.hasOwnProperty.call(avatarMap, id))
            return avatarMap[id]
        var taken = Object.keys(avatarMap).map(function(key) { return avatarMap[key] })
        if (taken.length >= iconsAttendeeList.length) {
            console.warn("getAvatarForId :: maximun avatars ids reached")
            return ""
        }
        for (var i = 0; i < iconsAttendeeList.length; ++i) {
            if (taken.indexOf(iconsAttendeeList[i]) < 0) {
                avatarMap[id] = iconsAttendeeList[i]
                return iconsAttendeeList[i]
            }
        }
        return ""
    }

    function removeAvatarForId(id) {
        if (!id) {
            console.warn("removeAvatarForId: id invalid")
            return
        }
        delete avatarMap[id]
    }

    // Divides at least once, and again while the quotient exceeds 1024: 0 bytes
    // read "0.1 KB" and 1048576 bytes "1024.0 KB".
    function humanFileSize(bytes) {
        var units = [" KB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB"]
        var size = bytes / 1024
        var unit = 0
        while (size > 1024 && unit < units.length - 1) {
            size /= 1024
            ++unit
        }
        return Math.max(size, 0.1).toFixed(1) + units[unit]
    }
}
