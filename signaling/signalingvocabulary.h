#pragma once

// Every word of the JSON signalling messages: subjects, keys and fixed values.
// Code elsewhere uses these constants and never spells a protocol word inline,
// so a renamed or misspelt word shows up here and nowhere else. Several words
// are odd on purpose ("share_File", "inmediate", "connected_to_marquel"): the
// clients and the cloud service use them exactly so.
//
// One constant per line, `inline constexpr char Name[] = "word";`, grouped in
// the namespaces Subject, Key and Value: a unit test reads this file to find
// inline copies of these words in the rest of the tree.

namespace nuvel::signaling {

// ---- Section 1: subjects, and the keys the messengers themselves read ----

namespace Subject {
// Joining and sessions
inline constexpr char LocalSubscription[] = "local-subscription";
inline constexpr char Connect[] = "connect";
inline constexpr char Disconnect[] = "disconnect";
inline constexpr char ClientDisconnect[] = "client-disconnect";
inline constexpr char ReceiverDisconnect[] = "receiver-disconnect";
inline constexpr char ConnectedToMarquel[] = "connected_to_marquel";
inline constexpr char ConnectionRefused[] = "connection-refused";
inline constexpr char GetCapabilities[] = "get-capabilities";
inline constexpr char ResultCapabilities[] = "result-capabilities";
inline constexpr char ClientInfo[] = "client-info";
inline constexpr char ScreenSize[] = "screen-size";
inline constexpr char Presentation[] = "presentation";
inline constexpr char PresentationMode[] = "presentation-mode";
// Presenter, camera and moderation
inline constexpr char ActiveDisplay[] = "active-display";
inline constexpr char ActiveDisplayResponse[] = "active-display-response";
inline constexpr char ActiveDisplayUpdate[] = "active-display-update";
inline constexpr char ActiveDisplayChange[] = "active-display-change";
inline constexpr char ViewActiveDisplay[] = "view-active-display";
inline constexpr char StatusCameraAd[] = "status-camera-ad";
inline constexpr char ActiveCamera[] = "active-camera";
inline constexpr char MuteScreen[] = "mute-screen";
inline constexpr char MuteMic[] = "mute-mic";
inline constexpr char SetTeacher[] = "set-teacher";
inline constexpr char SetConnectionStatus[] = "set-connection-status";
inline constexpr char DrawingCleared[] = "drawing_cleared";
inline constexpr char AirplayRotate[] = "airplay-rotate";
inline constexpr char MediastreamLabel[] = "mediastream-label";
// Call signalling
inline constexpr char Negotiating[] = "negotiating";
inline constexpr char CallUp[] = "call-up";
inline constexpr char AcceptCall[] = "accept-call";
inline constexpr char HangUp[] = "hang-up";
inline constexpr char TrackUuid[] = "track-uuid";
inline constexpr char SendFile[] = "send-file";
inline constexpr char AcceptFile[] = "accept-file";
inline constexpr char RejectFile[] = "reject-file";
inline constexpr char CancelSendFile[] = "cancel-send-file";
inline constexpr char CancelReceiveFile[] = "cancel-receive-file";
// File sharing between clients (relayed only)
inline constexpr char ShareFile[] = "share_File";
inline constexpr char RequestFile[] = "request_File";
inline constexpr char FileRefused[] = "file_Refused";
inline constexpr char FileDownloaded[] = "file_downloaded";
inline constexpr char ShareFileCancel[] = "share-file-cancel";
inline constexpr char EnableFileSharing[] = "enable-file-sharing";
inline constexpr char DisableFileSharing[] = "disable-file-sharing";
// Lobby
inline constexpr char LobbyJoined[] = "lobby-joined";
inline constexpr char LobbyExited[] = "lobby-exited";
inline constexpr char DropFromLobby[] = "drop-from-lobby";
inline constexpr char DroppedFromLobby[] = "dropped-from-lobby";
inline constexpr char RequestLobbyMeta[] = "request-lobby-meta";
inline constexpr char LobbyMeta[] = "lobby-meta";
// Shared media list
inline constexpr char MediaList[] = "mediaList";
inline constexpr char AddMedia[] = "addMedia";
inline constexpr char RemoveMedia[] = "removeMedia";
inline constexpr char CancelMedia[] = "cancelMedia";
inline constexpr char DownloadMedia[] = "downloadMedia";
inline constexpr char CancelDownload[] = "cancelDownload";
inline constexpr char PlayMedia[] = "playMedia";
inline constexpr char PauseMedia[] = "pauseMedia";
inline constexpr char StopMedia[] = "stopMedia";
inline constexpr char StepForwardMedia[] = "stepForwardMedia";
inline constexpr char StepBackMedia[] = "stepBackMedia";
inline constexpr char MuteMedia[] = "muteMedia";
inline constexpr char MediaAdded[] = "mediaAdded";
inline constexpr char MediaError[] = "mediaError";
// Device management (commands, results, errors)
inline constexpr char RebootCommand[] = "rebootCommand";
inline constexpr char RebootCommandError[] = "rebootCommandError";
inline constexpr char UpdateCommand[] = "UpdateCommand";
inline constexpr char UpdateCommandResult[] = "UpdateCommandResult";
inline constexpr char UpdateCommandError[] = "UpdateCommandError";
inline constexpr char GetDeviceInfo[] = "getDeviceInfo";
inline constexpr char GetDeviceInfoResult[] = "getDeviceInfoResult";
inline constexpr char SetDeviceInfo[] = "setDeviceInfo";
inline constexpr char SetDeviceInfoResult[] = "setDeviceInfoResult";
inline constexpr char SetDeviceInfoError[] = "setDeviceInfoError";
inline constexpr char AddDeviceRequest[] = "addDeviceRequest";
inline constexpr char AddDeviceRequestResult[] = "addDeviceRequestResult";
inline constexpr char AddDeviceConfirmation[] = "addDeviceConfirmation";
inline constexpr char AddDeviceConfirmationResult[] = "addDeviceConfirmationResult";
// Recognised only by the processing table; nothing sends them
inline constexpr char Presence[] = "presence";
inline constexpr char Dump[] = "dump";
inline constexpr char Dumped[] = "dumped";
inline constexpr char Ping[] = "ping";
inline constexpr char Pong[] = "pong";
inline constexpr char PingError[] = "ping-error";
inline constexpr char PongError[] = "pong-error";
} // namespace Subject

namespace Key {
// Envelope
inline constexpr char Subject[] = "subject";
inline constexpr char Id[] = "id"; // request id; the SDP mid in "negotiating" candidates
inline constexpr char From[] = "from";
inline constexpr char To[] = "to";
inline constexpr char Source[] = "source";
inline constexpr char Dest[] = "dest";
inline constexpr char Target[] = "target";
inline constexpr char Sender[] = "sender";
inline constexpr char Body[] = "body";
inline constexpr char Type[] = "type";
inline constexpr char CallId[] = "callId";
inline constexpr char LocalSubscription[] = "localSubscription";
inline constexpr char Uid[] = "uid";
} // namespace Key

// ---- Section 2: body keys and values, capability, device and network words ----

namespace Key {
// Registration of a local client
inline constexpr char Channel[] = "channel";
inline constexpr char Pin[] = "pin";
inline constexpr char Flavour[] = "flavour";
inline constexpr char State[] = "state";
// Call messages
inline constexpr char Label[] = "label";
inline constexpr char Candidate[] = "candidate";
inline constexpr char Sdp[] = "sdp";
inline constexpr char TrackId[] = "trackId";
inline constexpr char Uuid[] = "uuid";
inline constexpr char MediaStreamId[] = "mediaStreamId";
inline constexpr char FileId[] = "fileId";
inline constexpr char Stream[] = "stream";
inline constexpr char Filename[] = "filename";
inline constexpr char Angle[] = "angle";
// Message bodies
inline constexpr char MeetingId[] = "meetingId";
inline constexpr char Branding[] = "branding";
inline constexpr char Token[] = "token";
inline constexpr char TeacherCredentials[] = "teacher-credentials";
inline constexpr char Reason[] = "reason";
inline constexpr char Onoff[] = "onoff";
inline constexpr char Mute[] = "mute";
inline constexpr char Activate[] = "activate";
inline constexpr char Inform[] = "inform";
inline constexpr char View[] = "view";
inline constexpr char Success[] = "success";
inline constexpr char Message[] = "message";
inline constexpr char PresentationId[] = "presentationId";
inline constexpr char Quality[] = "quality";
inline constexpr char ShareAudio[] = "share-audio";
inline constexpr char ClientJid[] = "clientJid";
inline constexpr char Method[] = "method";
inline constexpr char Node[] = "node";
inline constexpr char Nodes[] = "nodes";
inline constexpr char LobbySize[] = "lobbySize";
inline constexpr char Size[] = "size";
inline constexpr char Members[] = "members";
// Parameters of a new meeting handed to the messenger
inline constexpr char LocalParams[] = "localParams";
inline constexpr char RemoteParams[] = "remoteParams";
inline constexpr char Enabled[] = "enabled";
inline constexpr char XmppServer[] = "xmppServer";
inline constexpr char XmppPort[] = "xmppPort";
inline constexpr char XmppNode[] = "xmppNode";
inline constexpr char XmppPassword[] = "xmppPassword";
inline constexpr char XmppDomain[] = "xmppDomain";
inline constexpr char XmppResource[] = "xmppResource";
inline constexpr char XmppProxyType[] = "xmppProxyType";
inline constexpr char XmppProxyUser[] = "xmppProxyUser";
inline constexpr char XmppProxyPassword[] = "xmppProxyPassword";
inline constexpr char ApiVersion[] = "apiVersion";
inline constexpr char Services[] = "services";
// Session node
inline constexpr char Name[] = "name";
inline constexpr char DeviceType[] = "deviceType";
inline constexpr char DeviceOs[] = "deviceOS";
inline constexpr char Width[] = "width";
inline constexpr char Height[] = "height";
inline constexpr char Rotate[] = "rotate";
inline constexpr char AudioLabel[] = "audioLabel";
inline constexpr char CameraLabel[] = "cameraLabel";
inline constexpr char ScreenLabel[] = "screenLabel";
inline constexpr char ActiveDisplay[] = "activeDisplay";
inline constexpr char MutedMic[] = "mutedMic";
inline constexpr char MutedScreen[] = "mutedScreen";
inline constexpr char TouchbackControl[] = "touchback-control";
inline constexpr char Teacher[] = "teacher";
inline constexpr char ConnectionStatus[] = "connection-status";
inline constexpr char Presentation[] = "presentation"; // also a subject, same text
inline constexpr char ViewingActiveDisplay[] = "viewingActiveDisplay";
inline constexpr char MarquelVersion[] = "marquelVersion";
inline constexpr char Receiver[] = "receiver";
inline constexpr char LocalConnection[] = "localConnection";
inline constexpr char WebSocket[] = "webSocket";
// Capabilities
inline constexpr char ActiveCamera[] = "activeCamera";
inline constexpr char ActiveDisplayAllow[] = "activeDisplayAllow";
inline constexpr char AudioAllow[] = "audioAllow";
inline constexpr char CameraAllow[] = "cameraAllow";
inline constexpr char FileShareAllow[] = "fileShareAllow";
inline constexpr char WhiteBoardAllow[] = "whiteBoardAllow";
inline constexpr char LoginAsTeacherAllow[] = "loginAsTeacherAllow";
inline constexpr char ModeratorMode[] = "moderatorMode";
inline constexpr char MaxUsers[] = "maxUsers";
inline constexpr char MediafluxAllow[] = "mediafluxAllow";
inline constexpr char PinEnabled[] = "pinEnabled";
inline constexpr char LobbyMode[] = "lobbyMode";
inline constexpr char MeetingUniqueId[] = "meeting-unique-id";
inline constexpr char RealTimeMediaStatsEnabled[] = "realTimeMediaStatsEnabled";
// Shared media list and media items
inline constexpr char Media[] = "media";
inline constexpr char MediaList[] = "mediaList"; // also a subject, same text
inline constexpr char MediaId[] = "mediaId";
inline constexpr char Status[] = "status";
inline constexpr char Owner[] = "owner";
inline constexpr char OwnerId[] = "ownerId";
inline constexpr char Sequence[] = "sequence";
inline constexpr char Url[] = "url";
inline constexpr char FileSize[] = "fileSize";
inline constexpr char Muted[] = "muted";
inline constexpr char ErrorCode[] = "errorCode";
// Device-management commands
inline constexpr char Inmediate[] = "inmediate";
inline constexpr char When[] = "when";
inline constexpr char Config[] = "config";
inline constexpr char Code[] = "code";
inline constexpr char Timeout[] = "timeout";
inline constexpr char AccountName[] = "accountName";
inline constexpr char UserName[] = "userName";
// Device-management replies and the device configuration
inline constexpr char Platform[] = "platform";
inline constexpr char Configuration[] = "configuration";
inline constexpr char Error[] = "error";
inline constexpr char Errors[] = "errors";
inline constexpr char DeviceName[] = "deviceName";
inline constexpr char Background[] = "background";
inline constexpr char CloudConnections[] = "cloudConnections";
inline constexpr char FileSharing[] = "fileSharing";
inline constexpr char AirPlay[] = "airPlay";
inline constexpr char LockSettings[] = "lockSettings";
inline constexpr char LockSettingsCode[] = "lockSettingsCode";
inline constexpr char MediaDevices[] = "mediaDevices";
inline constexpr char Audio[] = "audio";
inline constexpr char Video[] = "video";
inline constexpr char Input[] = "input";
inline constexpr char Output[] = "output";
inline constexpr char Selected[] = "selected";
// Network and proxy of the device configuration
inline constexpr char Network[] = "network";
inline constexpr char Wifi[] = "wifi";
inline constexpr char Password[] = "password";
inline constexpr char Proxy[] = "proxy";
inline constexpr char Host[] = "host";
inline constexpr char Port[] = "port";
inline constexpr char User[] = "user";
inline constexpr char PacUrl[] = "pacUrl";
} // namespace Key

namespace Value {
// Track labels a client's node names when it gives none
inline constexpr char ScreenTrack[] = "screen";
inline constexpr char CameraTrack[] = "camera";
inline constexpr char AudioTrack[] = "audio";
// Addresses
inline constexpr char All[] = "all";
inline constexpr char AdminReceiver[] = "admin-receiver";
// Name of the receiver's local secure WebSocket service
inline constexpr char LocalServiceName[] = "nuvel";
// Outcome of a registration ("localSubscription" "state")
inline constexpr char StateOk[] = "ok";
inline constexpr char StateWrongFlavour[] = "wrong_flavour";
inline constexpr char StateWrongMeetingId[] = "wrong_meeting_id";
inline constexpr char StateWrongCredentials[] = "wrong_credentials";
// "presentation" "message" and "quality"
inline constexpr char PresentationInvite[] = "invite";
inline constexpr char PresentationKick[] = "kick";
inline constexpr char PresentationVideoQuality[] = "video-quality";
inline constexpr char PresentationAccept[] = "accept";
inline constexpr char PresentationReject[] = "reject";
inline constexpr char PresentationLeave[] = "leave";
inline constexpr char QualityLow[] = "low";
inline constexpr char QualityHigh[] = "high";
// "type" of "negotiating"
inline constexpr char NegotiationCandidate[] = "candidate";
inline constexpr char NegotiationOffer[] = "offer";
inline constexpr char NegotiationAnswer[] = "answer";
// "type" of every device-management message
inline constexpr char DeviceManagementType[] = "brisca";
// What the device configuration says of its secrets: set, or no lock
inline constexpr char PasswordSet[] = "********";
inline constexpr char LockCodeSet[] = "****";
inline constexpr char LockCodeNone[] = "none";
// Proxy types of the device configuration
inline constexpr char ProxyNone[] = "NO_PROXY";
inline constexpr char ProxyHttp[] = "HTTP";
inline constexpr char ProxySocks5[] = "SOCKS5";
inline constexpr char ProxySystem[] = "SYSTEM";
inline constexpr char ProxyPac[] = "PAC";
// Receiver status in the XMPP presence
inline constexpr char StatusIdle[] = "idle";
inline constexpr char StatusInUse[] = "in-use";
inline constexpr char StatusUpdating[] = "updating";
} // namespace Value

} // namespace nuvel::signaling
