// The URL playback requests of a sender's control sockets: "/reverse",
// "/play", "/rate", "/scrub", "/stop", "/getProperty?", "/action",
// "/setProperty?" and "/playback-info", and the events they send on the
// sender's reverse sockets.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "libs/airplay/PelorusActionPlaylist.h"
#include "libs/airplay/PelorusPlayRequest.h"
#include "libs/airplay/PelorusPlaybackEvents.h"
#include "libs/airplay/PelorusStreamState.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/airplay/RzYouTubeVideoSession.h"
#include "libs/airplay/urlplayback/FetchTargetPolicy.h"
#include "libs/airplay/urlplayback/OrvantiPlayerEngine.h"
#include "libs/runtime/log.h"
#include "libs/runtime/text.h"

namespace orvanti::pelorus::sdk {

namespace {

// Takes the request's protocol text and the body's length as an int. The body is no part of this
// text: callers hand it to SendAnswerWithBody as an argument of its own.
constexpr const char* kPlistAnswer = "%s 200 OK\r\nContent-Type: text/x-apple-plist+xml\r\nContent-Length: %d\r\n\r\n";
constexpr const char* kEmptyAnswer = "%s 200 OK\r\nContent-Length: 0\r\n\r\n";
// "/rate" waits this many times for a session that "/play" is still making.
constexpr int kSessionWaitTries = 12;
// Twelve tries of 10 ms make a wait of about 120 ms before "/rate" goes on without a session.
constexpr auto kSessionWaitStep = std::chrono::milliseconds(10);
// Played to end once the position is this close to the duration.
constexpr float kEndMarginSeconds = 2.0f;

// rfind with start position 0 can match at index 0 and nowhere else, so this is a plain prefix
// test that never scans the rest of the text. Longer targets with the same beginning match too,
// which makes the order of the tests in HandlePlaybackControl matter.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Gives 0 for a missing host and for a negative time. A NaN fails the comparison as well and
// becomes 0, so callers can compare and print the result without checks of their own.
double HostPosition(PelorusConnectionInterface* host)
{
    if (!host)
        return 0.0;
    const double position = host->CBGetCurrentPlaybackTime();
    return position > 0.0 ? position : 0.0;
}

// A media playlist whose segments name a place the receiver must not fetch
// from is refused as a whole.
bool SegmentsMayBeFetched(const M3u8Parser& playlist)
{
    for (const M3u8Segment& segment : playlist.segments) {
        if (!StartsWith(segment.uri, "http://") && !StartsWith(segment.uri, "https://"))
            continue;
        // RefuseUrl gives the reason as text, or null when it has no objection. The first reason
        // found ends the loop, so a single refused segment rejects the playlist.
        if (const char* why = FetchTargetPolicy::RefuseUrl(segment.uri.c_str())) {
            MF_LOG() << "playlist refused: a segment URL is refused: " << why;
            return false;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- connection

RzPelorusConnection::UrlPlayback RzPelorusConnection::Playback() const
{
    // Returns a copy made under the lock, so uuid, number and address belong together and can be
    // used afterwards without holding it. The copy goes stale once another request updates the
    // record.
    std::lock_guard<std::mutex> lock(playbackLock_);
    return playback_;
}

// Joins with the device id already known. If that neither fails nor joins, the sender's IP address
// becomes its device id and the join is tried once more. A negative result is passed on as
// failure, and 0 alone does not prove success, which is why HandlePlay also asks Joined().
int RzPelorusConnection::JoinKnownByAddress(SubConnectionParam* caller)
{
    int joined = Join(caller);
    if (joined == 0 && !Joined()) {
        SetDeviceId(IpAddress());
        joined = Join(caller, true);
    }
    return joined;
}

// Takes sessionListLock itself, a mutex that is not recursive. Calling this, or PlaylistPlayback
// which uses it, while holding that lock would deadlock. The answer may be outdated as soon as the
// lock is released.
bool RzPelorusConnection::HasSessions()
{
    std::lock_guard<std::mutex> lock(sessionListLock);
    return !sessions.empty();
}

// Runs the visitor under sessionListLock, in list order, until it returns false. The visitor must
// therefore not call anything that takes this lock again, such as HasSessions or DeleteSessions,
// and must not keep the session reference after it returns.
void RzPelorusConnection::ForSessionsOf(const std::string& sessionId,
                                        const std::function<bool(RzYouTubeVideoSession&)>& visit)
{
    std::lock_guard<std::mutex> lock(sessionListLock);
    for (auto& session : sessions)
        if (session->SessionId() == sessionId && !visit(*session))
            return;
}

// Once a session exists, a plain address counts as playlist playback too, because HandlePlay then
// wraps plain addresses in sessions. "/rate", "/scrub", "/stop" and "/playback-info" use this test
// to choose between the sessions and the connection's single player.
bool RzPelorusConnection::PlaylistPlayback(const std::string& mediaAddress)
{
    return IsPlaylistAddress(mediaAddress) || HasSessions();
}

// The caller must hold sessionListLock. The list owns the new session and the returned pointer
// stays valid until the session is taken out; growth of the vector moves the unique_ptr, not the
// session. Returns null when the list is full, so callers test the result. The refusal is logged
// once, however often it is repeated.
RzYouTubeVideoSession* RzPelorusConnection::AddSessionLocked()
{
    if (sessions.size() >= kMaxPlaylistSessions) {
        if (!sessionsFullLogged_)
            MF_LOG() << "playlist session refused: the sender has " << kMaxPlaylistSessions << " already";
        sessionsFullLogged_ = true;
        return nullptr;
    }
    sessions.push_back(std::make_unique<RzYouTubeVideoSession>(this));
    return sessions.back().get();
}

void RzPelorusConnection::DeleteSessions()
{
    // The sessions are swapped into a local list and destroyed after the lock is released, so
    // their destructors run without holding up requests that need the list.
    std::vector<std::unique_ptr<RzYouTubeVideoSession>> ending;
    {
        std::lock_guard<std::mutex> lock(sessionListLock);
        ending.swap(sessions);
    }
    ending.clear();
}

void RzPelorusConnection::PauseSessions()
{
    // Goes through the whole list whatever the session ids are, unlike ForSessionsOf.
    std::lock_guard<std::mutex> lock(sessionListLock);
    for (auto& session : sessions)
        session->WithPlayer([](OrvantiPlayerEngine& p) { (void)p.PauseAt(); });
}

// Writes one event to the reverse sockets of a session; an empty session id selects the reverse
// sockets of the whole connection. The result counts the sockets chosen, not the successful
// writes, since the outcome of SendOnReverse is dropped.
int RzPelorusConnection::SendEvent(const std::string& sessionId, const std::string& body, bool encrypted,
                                   const char* where)
{
    // Pinned while listed, written after the list lock: a slow sender holds
    // up only its own sockets.
    std::vector<SubConnectionParam*> targets;
    {
        std::lock_guard<std::mutex> lock(sockets.Mutex());
        for (void* entry : sockets.EntriesLocked()) {
            auto* s = static_cast<SubConnectionParam*>(entry);
            // Pin comes last in the condition, so it is taken just for sockets that pass the other
            // tests. Were it earlier, a socket skipped afterwards would keep a pin that nobody
            // releases, as Unpin is called for the listed targets alone.
            if (!s->reverseChannel || (!sessionId.empty() && s->SessionId() != sessionId) || !s->Pin())
                continue;
            targets.push_back(s);
        }
    }
    const std::string message = EventMessage(sessionId, body);
    for (SubConnectionParam* s : targets) {
        (void)s->SendOnReverse(encrypted, message, where);
        s->Unpin();
    }
    return static_cast<int>(targets.size());
}

// ---------------------------------------------------------------- socket

int SubConnectionParam::BandwidthCap()
{
    RzPelorusServer* server = RzPelorusServer::Existing();
    return YouTubeSession::BandwidthCap(server ? server->mediaBandwidth.load() : 0);
}

// Dispatches by the beginning of the target. "/play" is passed on before the authorization check
// here because HandlePlay has to join the sender first and then makes the same check itself. A
// refused request ends with 0 and no answer written by this method. The result is -1 just where
// HandlePlay or HandleStop return it.
int SubConnectionParam::HandlePlaybackControl(const PelorusRequest& request)
{
    const std::string& target = request.target;
    if (StartsWith(target, "/reverse")) {
        OpenReverseChannel(request);
        return 0;
    }
    // This prefix also fits "/playback-info", which HandlePlaybackState serves, so the caller has
    // to separate the two before coming here.
    if (StartsWith(target, "/play"))
        return HandlePlay(request);
    if (StartsWith(target, "/getProperty?")) {
        HandleGetProperty(request);
        return 0;
    }
    // Steering a player is for the sender that may start one.
    if (!connection_->CheckAuthorization(*this, request.authorization, request.methodToken, request))
        return 0;
    if (StartsWith(target, "/rate")) {
        HandleRate(request);
        return 0;
    }
    if (StartsWith(target, "/action")) {
        HandleAction(request);
        return 0;
    }
    if (StartsWith(target, "/scrub")) {
        HandleScrub(request);
        return 0;
    }
    // Whatever matched none of the tests above is treated as a stop. A new target needs its test
    // before this line, or it would end the sender's playback.
    return HandleStop(request);
}

void SubConnectionParam::HandlePlaybackState(const PelorusRequest& request)
{
    if (StartsWith(request.target, "/playback-info")) {
        HandlePlaybackInfo(request);
        return;
    }
    double duration = 0.0;
    double position = 0.0;
    {
        // The player is replaced and closed by other requests, so the lock covers both the test
        // for null and the use. Without a player of the connection both values stay 0.
        std::lock_guard<std::mutex> lock(connection_->playerLock);
        if (connection_->player) {
            duration = connection_->player->GetDuration();
            position = HostPosition(connection_->ConnectionInterface());
        }
    }
    // Six decimals are written for both values: a duration of 12.5 seconds becomes "duration:
    // 12.500000".
    const std::string body = FormatText("duration: %0.6f\r\nposition: %0.6f\r\n", duration, position);
    (void)SendAnswerWithBody(request, body, "%s 200 OK\r\nContent-Type: text/parameters\r\nContent-Length: %d\r\n\r\n",
                             request.protocol.c_str(), static_cast<int>(body.size()));
}

void SubConnectionParam::HandleSetProperty(const PelorusRequest& request)
{
    const std::string body = ErrorCodeBody(0);
    (void)SendAnswerWithBody(request, body,
                             "%s 200 OK\r\nX-Apple-Session-ID: %s\r\nContent-Type: text/x-apple-plist+xml\r\n"
                             "Content-Length: %d\r\n\r\n",
                             request.protocol.c_str(), connection_->SessionId().c_str(),
                             static_cast<int>(body.size()));
}

// Works in a fixed order: device id, join, authorization, record, answer, playback. Each step
// needs the one before it, since the join uses the device id and the check runs for a joined
// sender. Returns -1 when the join fails and 0 otherwise, also after a refused authorization.
int SubConnectionParam::HandlePlay(const PelorusRequest& request)
{
    // Drops the seek target of the former item; HandlePlaybackInfo would otherwise report it as
    // the position of the new one.
    pendingSeek_ = 0.0f;
    const PlayFields fields = ReadPlayBody(request.body);
    if (fields.deviceId)
        connection_->SetDeviceId(*fields.deviceId);
    if (connection_->JoinKnownByAddress(this) < 0 || !connection_->Joined()) {
        (void)SendAnswer(request, "%s 500 Internal Server Error\r\n\r\n", request.protocol.c_str());
        return -1;
    }
    if (!connection_->CheckAuthorization(*this, request.authorization, request.methodToken, request))
        return 0;
    if (RzPelorusServer* server = RzPelorusServer::Existing())
        server->ReportAuthorization(true, connection_->DeviceId(), this);

    // Reset before the fields are read, so an item without a start position begins at 0 instead of
    // taking over the fraction of the item before.
    startFraction_ = 0.0f;
    if (fields.model)
        connection_->SetModel(*fields.model);
    if (fields.item.startPosition)
        startFraction_ = *fields.item.startPosition;
    // An address counts as given when there is a content location, or a host together with a path.
    // With a host alone the record keeps the address it had.
    const bool addressGiven = fields.item.contentLocation || (!fields.item.host.empty() && !fields.item.path.empty());
    const std::string givenAddress = MediaAddress(fields.item);
    RzPelorusConnection::UrlPlayback playback;
    // The copy is taken inside the update, so the session and events below use the number, uuid
    // and address of this request even if another socket changes the record meanwhile. The number
    // goes up for property list bodies alone, matching the return further down, where other bodies
    // stop without starting anything.
    connection_->UpdatePlayback([&](RzPelorusConnection::UrlPlayback& p) {
        p.uuid = fields.item.uuid.value_or(GenerateSessionUuid());
        if (addressGiven)
            p.mediaAddress = givenAddress;
        if (fields.propertyList)
            ++p.number;
        playback = p;
    });

    (void)SendAnswer(request, "%s 200 OK\r\n%sServer: AirTunes/230.33\r\n\r\n", request.protocol.c_str(),
                     request.cseqEcho.c_str());
    // The answer is already out at this point, so the sender does not wait for streams to stop or
    // a player to start.
    if (!fields.propertyList)
        return 0;

    const std::string& address = playback.mediaAddress;
    const bool playlist = IsPlaylistAddress(address);
    {
        // A sender playing a plain address shows nothing else; a playlist
        // may come with its mirroring still on.
        std::lock_guard<std::mutex> lock(connection_->streamThreadLock);
        PelorusStreamState::StopSendersAudio(*connection_, false);
        if (!playlist)
            PelorusStreamState::StopSendersMirroring(*connection_, false);
    }
    const std::string sessionId = connection_->SessionId();
    if (playlist) {
        // The session is added but gets no player here. Its playlists come later through
        // "/action", and HandActionPlaylist starts the player once audio and video are both there.
        // The first session is paused meanwhile; if the list is full, nothing is added and the
        // pause remains.
        std::lock_guard<std::mutex> lock(connection_->sessionListLock);
        if (!connection_->sessions.empty())
            connection_->sessions.front()->WithPlayer([](OrvantiPlayerEngine& p) { (void)p.PauseAt(); });
        if (RzYouTubeVideoSession* session = connection_->AddSessionLocked())
            session->init(playback.number, request.encrypted, address, sessionId, playback.uuid);
        return 0;
    }
    if (address.empty())
        return 0;
    // Called before playerLock is taken further down, as in HandleScrub.
    connection_->ClosePlayer();
    {
        std::lock_guard<std::mutex> lock(connection_->sessionListLock);
        // With sessions in the list, later requests are routed to them by PlaylistPlayback and
        // would not reach the connection's own player. The plain address therefore gets a session
        // as well, and StartAddress begins it at once because no playlists have to be collected.
        if (!connection_->sessions.empty()) {
            connection_->sessions.front()->WithPlayer([](OrvantiPlayerEngine& p) { (void)p.PauseAt(); });
            if (RzYouTubeVideoSession* session = connection_->AddSessionLocked()) {
                session->init(playback.number, request.encrypted, address, sessionId, playback.uuid);
                session->StartAddress(address, BandwidthCap(), startFraction_);
            }
            return 0;
        }
    }
    std::lock_guard<std::mutex> lock(connection_->playerLock);
    connection_->player = std::make_unique<OrvantiPlayerEngine>(connection_->ConnectionInterface(), connection_);
    OrvantiPlayerEngine& player = *connection_->player;
    (void)player.Start(address.c_str(), BandwidthCap(), false, startFraction_);
    // The start position in whole seconds, with the duration cut to whole seconds first: 125.7 s
    // at fraction 0.5 gives 125 * 0.5 = 62.5, so 62. Positions below kMinStartSeconds are not
    // worth a seek and play from the start.
    const float position = std::trunc(static_cast<float>(std::trunc(player.GetDuration())) * startFraction_);
    if (position < static_cast<float>(OrvantiPlayerEngine::kMinStartSeconds))
        (void)player.Play();
    else
        player.SeekAsync(position);
    // The sender hears of the item as with a playlist session.
    (void)connection_->SendEvent(sessionId, StateEventBody("loading", playback.uuid, playback.number),
                                 request.encrypted, "orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest");
    return 0;
}

// Zero pauses, and any other number plays. A target without a readable value counts as 0 and
// pauses too. The number itself is kept in rate_, which "/playback-info" reports back. The answer
// goes out before the wait for a session, so the sender is not delayed by it.
void SubConnectionParam::HandleRate(const PelorusRequest& request)
{
    const float rate = NumberInTarget(request.target, "/rate?value=").value_or(0.0f);
    rate_ = rate;
    (void)SendAnswer(request, kEmptyAnswer, request.protocol.c_str());
    const RzPelorusConnection::UrlPlayback playback = connection_->Playback();
    const char* state = rate != 0.0f ? "playing" : "paused";
    const char* where = "orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest";
    if (connection_->PlaylistPlayback(playback.mediaAddress)) {
        // "/play" may still be making the session.
        for (int i = 0; i < kSessionWaitTries && !connection_->HasSessions(); ++i)
            std::this_thread::sleep_for(kSessionWaitStep);
        connection_->ForSessionsOf(connection_->SessionId(), [&](RzYouTubeVideoSession& session) {
            session.WithPlayer([&](OrvantiPlayerEngine& p) { (void)(rate != 0.0f ? p.Play() : p.Pause()); });
            (void)connection_->SendEvent(session.SessionId(), StateEventBody(state, session.Uuid(), session.Number()),
                                         request.encrypted, where);
            return true;
        });
        return;
    }
    {
        // Held for the player call alone and released before the event is written.
        std::lock_guard<std::mutex> lock(connection_->playerLock);
        if (OrvantiPlayerEngine* p = connection_->player.get())
            (void)(rate != 0.0f ? p->Play() : p->Pause());
    }
    (void)connection_->SendEvent(connection_->SessionId(), StateEventBody(state, playback.uuid, playback.number),
                                 request.encrypted, where);
}

void SubConnectionParam::HandleScrub(const PelorusRequest& request)
{
    const float position = NumberInTarget(request.target, "/scrub?position=").value_or(0.0f);
    // Remembered so that "/playback-info" can show the wanted position while the player is still
    // behind it. An explicit seek also replaces the start fraction of "/play", which would
    // otherwise keep lifting the reported position.
    pendingSeek_ = position;
    startFraction_ = 0.0f;
    if (connection_->PlaylistPlayback(connection_->Playback().mediaAddress)) {
        connection_->ForSessionsOf(connection_->SessionId(), [&](RzYouTubeVideoSession& session) {
            session.WithPlayer([&](OrvantiPlayerEngine& p) { (void)p.Seek(position); });
            session.SendPlayEvent();
            // Returning false ends the visit, so the seek goes to the first session with this id.
            return false;
        });
    } else {
        if (removePending_) {
            connection_->ClosePlayer();
            removePending_ = false;
        }
        std::lock_guard<std::mutex> lock(connection_->playerLock);
        if (connection_->player)
            connection_->player->SeekAsync(position);
    }
    (void)SendAnswer(request, kEmptyAnswer, request.protocol.c_str());
}

// Takes the sender's session out of the list, or closes the connection's player when no sessions
// are in use. Returns 0, or -1 when the request belongs to photos, after telling the sender that
// the photo stopped.
int SubConnectionParam::HandleStop(const PelorusRequest& request)
{
    if (connection_->PlaylistPlayback(connection_->Playback().mediaAddress)) {
        // The sender's session stops: its player closes and the session goes.
        const std::string sessionId = connection_->SessionId();
        std::unique_ptr<RzYouTubeVideoSession> stopped;
        {
            std::lock_guard<std::mutex> lock(connection_->sessionListLock);
            auto& list = connection_->sessions;
            for (auto s = list.begin(); s != list.end(); ++s) {
                if ((*s)->SessionId() == sessionId) {
                    // Ownership moves out under the lock, and the player closes later, when
                    // `stopped` is reset outside it. The erase invalidates the iterator, so the
                    // loop has to end here.
                    stopped = std::move(*s);
                    list.erase(s);
                    break;
                }
            }
        }
        if (stopped) {
            // The body is built first because uuid and number are gone after the reset. The event
            // then goes out when the session has ended.
            const std::string body = StateEventBody("stopped", stopped->Uuid(), stopped->Number());
            stopped.reset();
            (void)connection_->SendEvent(sessionId, body, request.encrypted,
                                         "orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest");
        }
    } else {
        connection_->ClosePlayer();
    }
    (void)SendAnswer(request, kEmptyAnswer, request.protocol.c_str());
    if (!request.photos)
        return 0;
    const std::string sessionId = connection_->SessionId();
    // An empty id would make SendEvent address all reverse sockets of the connection, so no event
    // is sent without one.
    if (!sessionId.empty())
        (void)connection_->SendEvent(sessionId, PhotoStoppedEventBody(), request.encrypted,
                                     "orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest");
    return -1;
}

// The property is recognised by its name anywhere in the target, and unknown ones get error code
// 0. The access log is handled apart because its answer carries a session header, which is left
// out when there is no session id.
void SubConnectionParam::HandleGetProperty(const PelorusRequest& request)
{
    const std::string& target = request.target;
    const RzPelorusConnection::UrlPlayback playback = connection_->Playback();
    const std::string sessionId = connection_->SessionId();
    if (target.find("playbackAccessLog") != std::string::npos) {
        const std::string body = AccessLogBody(sessionId, connection_->IpAddress(), playback.mediaAddress);
        if (sessionId.empty()) {
            (void)SendAnswerWithBody(request, body, kPlistAnswer, request.protocol.c_str(),
                                     static_cast<int>(body.size()));
            return;
        }
        (void)SendAnswerWithBody(request, body,
                                 "%s 200 OK\r\nContent-Type: text/x-apple-plist+xml\r\nX-Apple-Session-ID: %s\r\n"
                                 "Content-Length: %d\r\n\r\n",
                                 request.protocol.c_str(), sessionId.c_str(), static_cast<int>(body.size()));
        return;
    }
    std::string body;
    if (target.find("playbackErrorLog") != std::string::npos)
        body = ErrorCodeBody(-6727);
    else if (target.find("selectedMediaArray") != std::string::npos)
        body = SelectedMediaBody(playback.audioUrl);
    else
        body = ErrorCodeBody(0);
    (void)SendAnswerWithBody(request, body, kPlistAnswer, request.protocol.c_str(), static_cast<int>(body.size()));
}

// Reports the item's state and also acts on it: a poll can start a loaded player, give a session
// its id and send the played-to-end event. The uuid and number begin with the connection's record
// and are replaced by those of a session with the sender's id.
void SubConnectionParam::HandlePlaybackInfo(const PelorusRequest& request)
{
    const RzPelorusConnection::UrlPlayback playback = connection_->Playback();
    std::string uuid = playback.uuid;
    int number = playback.number;
    double duration = 0.0;
    double position = 0.0;
    PelorusConnectionInterface* host = connection_->ConnectionInterface();
    const std::string sessionId = connection_->SessionId();
    if (connection_->PlaylistPlayback(playback.mediaAddress)) {
        std::lock_guard<std::mutex> lock(connection_->sessionListLock);
        auto& list = connection_->sessions;
        bool matched = false;
        for (size_t i = 0; i < list.size(); ++i) {
            RzYouTubeVideoSession& session = *list[i];
            if (session.SessionId() != sessionId)
                continue;
            matched = true;
            uuid = session.Uuid();
            number = session.Number();
            // Taken while sessionListLock is held, the same order as in HandleAction. Taking the
            // two the other way round elsewhere could deadlock.
            std::lock_guard<std::mutex> player(session.PlayerLock());
            if (OrvantiPlayerEngine* p = session.Player()) {
                duration = p->GetDuration();
                position = HostPosition(host);
                // A player that has finished loading is started by this poll, but just when its
                // session is alone in the list. With several sessions another item may still be in
                // front.
                if (i == 0 && list.size() == 1 && p->GetState() == OrvantiPlayerEngine::kStateLoaded)
                    (void)p->Play();
            }
        }
        // A session made before the sender's session id was known takes it.
        if (!matched && !list.empty())
            list[list.size() == 1 ? 0 : 1]->SetSessionId(sessionId);
    } else {
        std::lock_guard<std::mutex> lock(connection_->playerLock);
        if (connection_->player) {
            duration = connection_->player->GetDuration();
            position = HostPosition(host);
        }
    }
    // Leaving here also protects the end test below: with duration 0 and position 0, 0 + 2 > 0
    // would hold and announce the end of an item that never loaded.
    if (duration <= 0.0) {
        const std::string body = NothingLoadedBody(uuid);
        (void)SendAnswerWithBody(request, body, kPlistAnswer, request.protocol.c_str(), static_cast<int>(body.size()));
        return;
    }
    // Shows the seek target until the player has passed it: after a seek to 90 with the player at
    // 12 the sender sees 90, and at 91 it sees 91. Without such a seek, a start fraction sets the
    // least position shown, so 0.25 of 200 s reports at least 50.
    if (pendingSeek_ > 0.0f && pendingSeek_ > position)
        position = pendingSeek_;
    else if (startFraction_ > 0.0f)
        position = std::max(duration * startFraction_, position);
    const std::string body = PlaybackInfoBody(uuid, duration, position, rate_, position > 0.0);
    (void)SendAnswerWithBody(request, body, kPlistAnswer, request.protocol.c_str(), static_cast<int>(body.size()));
    // For a duration of 100 the event is due at 98.5, as 100.5 > 100, but not at exactly 98. The
    // position tested is the one just reported, including a pending seek.
    if (static_cast<float>(position) + kEndMarginSeconds > static_cast<float>(duration) && !sessionId.empty())
        (void)connection_->SendEvent(sessionId, PlayedToEndEventBody(number, uuid), request.encrypted,
                                     "orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest");
}

// Answers first, then works in stages: record the item, take in a playlist, and finally either
// remove an item or add a new one. A removal returns before the adding part.
void SubConnectionParam::HandleAction(const PelorusRequest& request)
{
    const std::string answer = ErrorCodeBody(0);
    (void)SendAnswerWithBody(request, answer, kPlistAnswer, request.protocol.c_str(), static_cast<int>(answer.size()));
    if (request.body.empty())
        return;
    const ActionFields fields = ReadActionBody(request.body);
    if (fields.removePending)
        removePending_ = true;
    const std::string itemUuid = fields.item.uuid.value_or("");
    if (fields.hasItem) {
        const bool addressGiven =
            fields.item.contentLocation || (!fields.item.host.empty() && !fields.item.path.empty());
        const std::string address = MediaAddress(fields.item);
        // Fields the sender left out keep their recorded values. Unlike in HandlePlay, no uuid is
        // generated for an item without one.
        connection_->UpdatePlayback([&](RzPelorusConnection::UrlPlayback& p) {
            if (fields.item.uuid)
                p.uuid = *fields.item.uuid;
            if (addressGiven)
                p.mediaAddress = address;
        });
        if (fields.item.startPosition)
            startFraction_ = *fields.item.startPosition;
    }
    // HandActionPlaylist takes sessionListLock itself, so it has to run before the blocks below
    // lock the list.
    if (fields.playlistData)
        HandActionPlaylist(request, *fields.playlistData);

    const char* where = "orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest";
    const std::string sessionId = connection_->SessionId();
    if (removePending_) {
        std::unique_ptr<RzYouTubeVideoSession> removed;
        {
            std::lock_guard<std::mutex> lock(connection_->sessionListLock);
            auto& list = connection_->sessions;
            for (auto s = list.begin(); s != list.end(); ++s) {
                // The event comes before the move because it reads the number through the list
                // entry, which is null once the session has been moved out.
                if ((*s)->Uuid() == itemUuid) {
                    (void)connection_->SendEvent(sessionId, ItemEventBody("itemRemoved", (*s)->Number(), itemUuid),
                                                 request.encrypted, where);
                    removed = std::move(*s);
                    list.erase(s);
                    break;
                }
            }
            // The sessions that remain and have a player carry on: each announces the media
            // change, plays, and then reports "playing", in that order.
            for (auto& session : list) {
                std::lock_guard<std::mutex> player(session->PlayerLock());
                OrvantiPlayerEngine* p = session->Player();
                if (!p)
                    continue;
                (void)connection_->SendEvent(session->SessionId(), MediaChangeEventBody(session->Number()),
                                             request.encrypted, where);
                (void)p->Play();
                (void)connection_->SendEvent(session->SessionId(),
                                             StateEventBody("playing", session->Uuid(), session->Number()),
                                             request.encrypted, where);
            }
        }
        removed.reset();
        connection_->ClosePlayer();
        removePending_ = false;
        return;
    }
    if (itemUuid.empty())
        return;
    // Held from the search for a duplicate to the adding of the session, so two sockets that name
    // the same item cannot both add it.
    std::lock_guard<std::mutex> lock(connection_->sessionListLock);
    for (auto& session : connection_->sessions)
        if (session->Uuid() == itemUuid)
            return;
    RzPelorusConnection::UrlPlayback playback;
    connection_->UpdatePlayback([&](RzPelorusConnection::UrlPlayback& p) {
        ++p.number;
        playback = p;
    });
    if (!IsPlaylistAddress(playback.mediaAddress))
        return;
    (void)connection_->SendEvent(sessionId, ItemEventBody("currentItemChanged", playback.number, itemUuid),
                                 request.encrypted, where);
    if (RzYouTubeVideoSession* session = connection_->AddSessionLocked())
        session->init(playback.number, request.encrypted, playback.mediaAddress, sessionId, playback.uuid);
}

// Collects the playlists of one item over several calls. A master playlist sets the addresses and
// asks for the video list; each media playlist is stored and, if its counterpart is missing, that
// one is asked for. With both present the player starts.
void SubConnectionParam::HandActionPlaylist(const PelorusRequest& request, const std::string& data)
{
    (void)request;
    M3u8Parser parser;
    if (YouTubeSession::FetchPlaylist(parser, data.data(), static_cast<int>(data.size())) != 0) {
        MF_LOG() << "playlist of the sender refused";
        return;
    }
    const int cap = BandwidthCap();
    if (!parser.variants.empty()) {
        const ActionMasterChoice choice = YouTubeSession::ChooseMaster(parser, cap);
        // Recorded even when no session is there to take them. The audio address is what
        // "/getProperty?selectedMediaArray" answers with later.
        connection_->UpdatePlayback([&](RzPelorusConnection::UrlPlayback& p) {
            p.videoUrl = choice.videoUrl;
            p.audioUrl = choice.audioUrl;
        });
        std::lock_guard<std::mutex> lock(connection_->sessionListLock);
        auto& list = connection_->sessions;
        if (list.empty())
            return;
        // A single session is the target itself. With two or more, the one at index 1 is being
        // prepared while the first is still the earlier item; HandlePlaybackInfo picks by the same
        // rule.
        RzYouTubeVideoSession& target = *list[list.size() == 1 ? 0 : 1];
        target.UpdateMasterList(data, choice.videoUrl, choice.audioUrl);
        target.audioGroup = choice.audioGroup;
        target.SetNextAddress(target.VideoUrl());
        target.StartRequestThread();
        return;
    }
    if (parser.segments.empty() || !SegmentsMayBeFetched(parser))
        return;
    std::lock_guard<std::mutex> lock(connection_->sessionListLock);
    auto& list = connection_->sessions;
    if (list.empty())
        return;
    if (list.size() >= 2)
        list.front()->WithPlayer([](OrvantiPlayerEngine& p) { (void)p.PauseAt(); });
    RzYouTubeVideoSession& target = *list[list.size() == 1 ? 0 : 1];
    bool noItag = false;
    // The audio group was stored from the master playlist, so the master has to come before its
    // media playlists for this decision to use it.
    const bool audio = YouTubeSession::IsAudioPlaylist(data, target.audioGroup, target.HasVideo(), &noItag);
    if (noItag)
        std::fputs("YouTube itag not found\n", stdout);
    if (audio) {
        target.UpdateAudioBuf(data);
        if (!target.HasVideo()) {
            target.SetNextAddress(target.VideoUrl());
            target.StartRequestThread();
        }
    } else {
        target.UpdateVideoBuf(data);
        if (!target.HasAudio()) {
            target.SetNextAddress(target.AudioUrl());
            target.StartRequestThread();
        }
    }
    // Checked after either branch, so it does not matter whether audio or video arrived first. The
    // requests end before the player starts, as nothing is left to ask for.
    if (target.HasVideo() && target.HasAudio()) {
        target.StopRequestThread();
        target.StartPlayer(startFraction_, cap);
    }
}

} // namespace orvanti::pelorus::sdk
