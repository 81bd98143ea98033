// Track, peer and capture-device values: equality, look-up, update and copy rules.
#include "rtc/peerconfig.h"
#include "rtc/statetexts.h"
#include "rtc/trackconfig.h"
#include "rtc/videodevice.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qvrtc;

namespace {

TrackConfig track(TrackType type, const QString& id, const QString& uuid = {}, const QString& stream = {})
{
    TrackConfig t(type, id);
    t.setUuid(uuid);
    t.setMediaStreamId(stream);
    return t;
}

TEST(TrackConfigTest, DefaultsNullnessAndEquality)
{
    const TrackConfig none;
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.type(), TrackType::None);
    EXPECT_EQ(none.windowId(), 0);
    // 0 is a screen of its own here, so -1 means that none is set, while for windows 0 means that.
    // The "screen" case below relies on it: setting screen 0 must make the track differ.
    EXPECT_EQ(none.screenId(), -1);
    EXPECT_FALSE(none.active());

    const TrackConfig screen(TrackType::Screen, "screen");
    EXPECT_FALSE(screen.isNull());
    EXPECT_EQ(screen.windowId(), 0);
    EXPECT_EQ(screen.screenId(), -1);
    EXPECT_FALSE(screen.active());
    // Type None with any text set is not null.
    EXPECT_FALSE(track(TrackType::None, "", "u").isNull());
    EXPECT_FALSE(track(TrackType::None, "", "", "s").isNull());

    // Each case alters one field in a copy of base, and `equal` says whether == must still hold.
    struct Case {
        const char* name;
        std::function<void(TrackConfig&)> change;
        bool equal;
    };
    // `active` is the one field here that == leaves out, so a track that is switched on or off
    // still counts as the same track. Removal by value in PeerConfig builds on this.
    const Case cases[] = {
        {"active", [](TrackConfig& t) { t.setActive(true); }, true},
        {"type", [](TrackConfig& t) { t.setType(TrackType::Window); }, false},
        {"uuid", [](TrackConfig& t) { t.setUuid("other"); }, false},
        {"stream", [](TrackConfig& t) { t.setMediaStreamId("other"); }, false},
        {"window", [](TrackConfig& t) { t.setWindowId(7); }, false},
        {"screen", [](TrackConfig& t) { t.setScreenId(0); }, false},
    };
    const TrackConfig base = track(TrackType::Camera, "camera", "u1", "s1");
    for (const Case& c : cases) {
        TrackConfig changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal) << c.name;
    }
    // The table has no case for the id, so it is checked here with two tracks that differ in
    // nothing else.
    EXPECT_NE(track(TrackType::Camera, "cam"), track(TrackType::Camera, "camera"));
}

TEST(PeerConfigTest, LookupUpdateAndRemoval)
{
    PeerConfig config;
    EXPECT_EQ(config.id(), -1);
    EXPECT_TRUE(config.name().isEmpty());

    // Id, uuid and stream id are different strings in each track, so a look-up that compared the
    // wrong field would find nothing.
    const TrackConfig camA = track(TrackType::Camera, "camera", "A", "sA");
    const TrackConfig screen = track(TrackType::Screen, "screen", "S", "sS");
    config.setTracks(PeerConfig::Incoming, {camA, screen});
    EXPECT_TRUE(config.tracks(PeerConfig::Outgoing).isEmpty());

    EXPECT_EQ(config.trackById(PeerConfig::Incoming, "screen"), screen);
    EXPECT_EQ(config.trackByUuid(PeerConfig::Incoming, "A"), camA);
    EXPECT_EQ(config.trackByMediaStreamId(PeerConfig::Incoming, "sS"), screen);
    // A miss gives a null track. Each course has its own list, so the incoming screen is not found
    // among the outgoing tracks.
    EXPECT_TRUE(config.trackById(PeerConfig::Incoming, "audio").isNull());
    EXPECT_TRUE(config.trackById(PeerConfig::Outgoing, "screen").isNull());

    // Same id, new uuid: one entry left, the new one, at the end.
    const TrackConfig camB = track(TrackType::Camera, "camera", "B", "sB");
    config.updateTrack(PeerConfig::Incoming, camB);
    // The comparison goes element by element and so fixes the order too: camA leaves the front,
    // screen moves up and camB follows it.
    EXPECT_EQ(config.tracks(PeerConfig::Incoming), QVector<TrackConfig>({screen, camB}));

    // A new id is appended.
    const TrackConfig audio = track(TrackType::Audio, "audio");
    config.updateTrack(PeerConfig::Incoming, audio);
    EXPECT_EQ(config.tracks(PeerConfig::Incoming).size(), 3);

    // Every equal entry goes, `active` aside.
    TrackConfig activeAudio = audio;
    activeAudio.setActive(true);
    // audio and activeAudio differ in `active` alone, so both equal the argument below and the
    // count is 2, while screen stays.
    config.setTracks(PeerConfig::Outgoing, {audio, activeAudio, screen});
    EXPECT_EQ(config.removeTrackConfig(PeerConfig::Outgoing, audio), 2);
    EXPECT_EQ(config.tracks(PeerConfig::Outgoing), QVector<TrackConfig>({screen}));
    config.removeTrackById(PeerConfig::Outgoing, "screen");
    EXPECT_TRUE(config.tracks(PeerConfig::Outgoing).isEmpty());

    // NoCourse selects nothing: reads are empty, writes change nothing.
    config.setTracks(PeerConfig::NoCourse, {screen});
    config.updateTrack(PeerConfig::NoCourse, screen);
    EXPECT_TRUE(config.tracks(PeerConfig::NoCourse).isEmpty());
    EXPECT_EQ(config.removeTrackConfig(PeerConfig::NoCourse, screen), 0);

    // Taken while the incoming list holds screen, camB and audio; clearing the original must leave
    // these three in the copy.
    PeerConfig copy = config;
    config.clearTracks();
    EXPECT_TRUE(config.tracks(PeerConfig::Incoming).isEmpty());
    EXPECT_EQ(copy.tracks(PeerConfig::Incoming).size(), 3) << "copies are independent";
}

TEST(PeerConfigTest, ActiveTrackQueries)
{
    struct Case {
        PeerConfig::TrackCourse course;
        const char* id;
        bool active;
        bool outgoingAD;
        bool incomingMedia;
    };
    // The first answer needs an active outgoing track named screenAD or cameraAD. The second needs
    // an active incoming screen, camera or audioloopback; plain audio does not count, nor does
    // screenAD.
    const Case cases[] = {
        {PeerConfig::Outgoing, "screenAD", true, true, false},
        {PeerConfig::Outgoing, "cameraAD", true, true, false},
        {PeerConfig::Outgoing, "screenAD", false, false, false},
        {PeerConfig::Outgoing, "screen", true, false, false},
        {PeerConfig::Incoming, "screenAD", true, false, false},
        {PeerConfig::Incoming, "screen", true, false, true},
        {PeerConfig::Incoming, "camera", true, false, true},
        {PeerConfig::Incoming, "audioloopback", true, false, true},
        {PeerConfig::Incoming, "audio", true, false, false},
        {PeerConfig::Incoming, "camera", false, false, false},
    };
    for (const Case& c : cases) {
        PeerConfig config;
        // The type is Screen even for the camera and audio ids, so the expected answers follow
        // from id, course and `active`, not from the type.
        TrackConfig t(TrackType::Screen, c.id);
        t.setActive(c.active);
        config.setTracks(c.course, {t});
        EXPECT_EQ(config.hasActiveOutgoingADTrack(), c.outgoingAD) << c.id << " " << c.course;
        EXPECT_EQ(config.hasActiveIncomingMediaTrack(), c.incomingMedia) << c.id << " " << c.course;
    }
}

TEST(VideoDeviceTest, StartsWithGreatestModeNameAndCopiesWithoutParent)
{
    // QMap sorts by key and strings compare character by character, so "640x480" comes after
    // "1920x1080" because '6' > '1'. The device starts with that last key, not with the largest
    // picture.
    QMap<QString, Capability> modes;
    modes.insert("1280x720", Capability("1280x720", {1280, 720, 30, 1, false}));
    modes.insert("1920x1080", Capability("1920x1080", {1920, 1080, 15, 1, false}));
    modes.insert("640x480", Capability("640x480", {640, 480, 30, 2, true}));

    // Declared before the device so that it is destroyed after it. The other way round the owner
    // would try to delete a child that lives on the stack.
    QObject owner;
    VideoDevice device("Cam", "id-1", modes, &owner);
    EXPECT_EQ(device.capability().name, "640x480");
    EXPECT_EQ(device.capability().width, 640);
    EXPECT_TRUE(device.capability().interlaced);
    EXPECT_EQ(device.screenId(), -1);
    EXPECT_EQ(device.windowId(), 0);

    // QObject cannot be copied, so the class brings its own copy operations. The copy has no
    // parent and nobody but its holder to destroy it.
    VideoDevice copy(device);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.id(), "id-1");
    EXPECT_EQ(copy.capabilities().size(), 3);
    copy.setCapability(modes.value("1920x1080"));
    copy.setScreenId(2);
    EXPECT_EQ(device.capability().name, "640x480") << "copies are independent";
    EXPECT_EQ(device.screenId(), -1);
    EXPECT_EQ(copy.capability().maxFPS, 15);

    VideoDevice assigned;
    // Assignment takes over the mode and screen chosen in copy, not the "640x480" that a new
    // device with these modes starts with.
    assigned = copy;
    EXPECT_EQ(assigned.capability().name, "1920x1080");
    EXPECT_EQ(assigned.screenId(), 2);

    // Equal by name only.
    EXPECT_EQ(VideoDevice("Cam", "id-2", {}), device);
    EXPECT_NE(VideoDevice("Other", "id-1", {}), device);

    const Capability c(modes.value("1280x720"));
    EXPECT_EQ(c.parent(), nullptr);
    EXPECT_EQ(c.height, 720);
    // Without modes there is no greatest name to start from, and the capability simply has an
    // empty name.
    EXPECT_TRUE(VideoDevice().capability().name.isEmpty());
}

TEST(TrackActionTest, CloseCarriesADefaultTrackAndNoStream)
{
    // Given the type alone, the other two members are a null track and an empty string, so code
    // that handles an action has to look at the type before it relies on them.
    const TrackAction close(TrackAction::CLOSE);
    EXPECT_TRUE(close.trackConfig.isNull());
    EXPECT_TRUE(close.streamId.isEmpty());
    const TrackAction add(TrackAction::ADD, TrackConfig(TrackType::Camera, "camera"), "{stream}");
    EXPECT_EQ(add.type, TrackAction::ADD);
    EXPECT_EQ(add.trackConfig.id(), "camera");
    EXPECT_EQ(add.streamId, "{stream}");
}

TEST(StateTextsTest, KnownValuesAndOutOfRange)
{
    // The functions take the plain number of a state, and the valid range differs between them: 7
    // still has a text for ICE connection states, while 6 is already too large for signalling. A
    // number outside the range, on either side, gives an empty string.
    EXPECT_EQ(iceConnectionStateText(0), "IceConnection_New");
    EXPECT_EQ(iceConnectionStateText(7), "IceConnection_Max");
    EXPECT_EQ(iceGatheringStateText(2), "IceGathering_Complete");
    EXPECT_EQ(peerConnectionStateText(4), "PeerConnectionState_Failed");
    EXPECT_EQ(signalingStateText(3), "Signaling_HaveRemoteOffer");
    EXPECT_TRUE(signalingStateText(6).isEmpty());
    EXPECT_TRUE(iceConnectionStateText(-1).isEmpty());
}

} // namespace
