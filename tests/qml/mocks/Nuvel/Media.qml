import QtQml 2.15

// A shared item as the views see it, for the signals that carry one.
QtObject {
    enum MediaType {
        TypeUnkown,
        TypeVideo,
        TypeAudio,
        TypeWeb,
        TypeImage,
        TypeDocument,
        TypePDF,
        TypeZip,
        TypeWebVideo
    }

    enum MediaStatus {
        StatusUnkown,
        StatusError,
        StatusUploading,
        StatusReady,
        StatusPlaying,
        StatusPaused
    }

    enum MediaError {
        ErrorUnknown,
        NoSpace,
        UploadCanceled,
        UploadFailed,
        WrongMedia,
        CannotBeOpened,
        MediaDoNotExist,
        AnotherUploadInProgress,
        InvalidSize
    }

    property int type: 0
    property string displayableName: ""
}
