#pragma once

namespace qvrtc {

// Codes reported by the data-channel side of a call.
enum DataChannelErrorCode {
    NoError = 0,
    SendDataError = 1,
    ReadFileError = 2,
    WriteFileError = 3,
    InvalidSizeError = 4,
    UnknownError = 5,
};

} // namespace qvrtc
