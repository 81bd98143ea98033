// The XML property lists of URL playback: the events sent on a sender's
// reverse sockets and the answers of the playback requests. Texts from the
// sender (uuids, addresses) are escaped; the layout is fixed, since senders
// compare some of these documents byte for byte.
#pragma once

#include <string>

namespace orvanti::pelorus::sdk {

// "loading", "playing", "paused" of one item.
std::string StateEventBody(const char* state, const std::string& uuid, int playbackNumber);
std::string PlayedToEndEventBody(int playbackNumber, const std::string& uuid);
// "itemRemoved" and "currentItemChanged".
std::string ItemEventBody(const char* type, int playbackNumber, const std::string& uuid);
std::string MediaChangeEventBody(int playbackNumber);
// The "unhandledURLRequest" asking the sender for the playlist at `url`.
std::string PlaylistRequestEventBody(int sessionNumber, const std::string& url, const std::string& playbackSessionId);
std::string PhotoStoppedEventBody();
// The whole message: with the session header unless `sessionId` is empty.
std::string EventMessage(const std::string& sessionId, const std::string& body);

// {"errorCode": code}.
std::string ErrorCodeBody(int code);
std::string AccessLogBody(const std::string& sessionId, const std::string& senderAddress, const std::string& uri);
std::string SelectedMediaBody(const std::string& audioUrl);
// "/playback-info": the ready or loading state with duration, position and rate.
std::string PlaybackInfoBody(const std::string& uuid, double duration, double position, double rate, bool ready);
std::string NothingLoadedBody(const std::string& uuid);

} // namespace orvanti::pelorus::sdk
