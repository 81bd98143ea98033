import QtQml 2.15

// Broken on purpose: the real MeetingFailed is 6.
QtObject {
    enum MeetingStatus {
        MeetingCreating,
        MeetingFailed = 7
    }
}
