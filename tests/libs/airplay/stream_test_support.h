// A host connection for the stream tests: it hands out frame buffers as a host
// does, copies every frame it receives and gives the buffer straight back
// through its owner, and records notifications and volume calls.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "airplay_test_support.h"
#include "libs/airplay/OrvantiInitDeinitListener.h"

namespace airplaytest {

// Puts a recording host between the server and the stream tests. The server asks StreamConnection
// for buffers, fills them and delivers them; each delivery is copied into the video or audio list
// before the buffer goes back to its owner, and set-ups, ends and notifications become text events
// in one ordered list. Tests sleep on the condition variable until the frame or event they need is
// there, then read the lists under the same mutex. StreamServerTest ties this together: it
// installs the key exchange and the connection factory before the server starts, and stops the
// server before taking them away.
struct ReceivedFrame {
    int dataType = -1;
    double timestamp = 0.0;
    bool isMirror = true;
    std::string bytes;
    std::string metadata;
};

// The frames of one data type, in arrival order.
inline std::vector<ReceivedFrame> OfType(const std::vector<ReceivedFrame>& frames, int type)
{
    std::vector<ReceivedFrame> out;
    for (const ReceivedFrame& f : frames)
        if (f.dataType == type)
            out.push_back(f);
    return out;
}

// Counts the URL player's video output set-ups and ends (H.264 only).
class RecordingListener : public OrvantiInitDeinitListener {
public:
    // The comparison adds 1 for type 0 and 0 for the rest, so other types leave the count as it
    // is.
    void VideoInit(int type) override { inits += type == 0; }
    void VideoDeinit(int type) override { deinits += type == 0; }
    std::atomic<int> inits{0};
    std::atomic<int> deinits{0};
};

class StreamConnection : public RecordingConnection {
public:
    using RecordingConnection::RecordingConnection;
    // Frees what was not returned through CBFreeVideo, audio buffers included. It takes no lock,
    // so callbacks must have ended by then.
    ~StreamConnection() override
    {
        for (PelorusFrameBuffer* b : owned_) {
            std::free(b->data);
            delete b;
        }
    }

    void CBInitVideo(bool, PelorusInterfaceVideoDataType_ type, int, int) override { Note("init-video", type); }
    void CBInitAudio(bool, PelorusInterfaceAudioDataType_ type, int, int, int, int) override { Note("init-audio", type); }
    void CBDeInitVideo(bool, PelorusInterfaceVideoDataType_ type) override { Note("deinit-video", type); }
    void CBDeInitAudio(bool, PelorusInterfaceAudioDataType_ type) override { Note("deinit-audio", type); }
    int CBAllocateVideo(const CBVideoDataStruct_ d, int count, std::vector<PelorusFrameBuffer*>& out) override
    {
        return Allocate(d.size, count, out);
    }
    int CBAllocateAudio(const CBAudioDataStruct_ d, int count, std::vector<PelorusFrameBuffer*>& out) override
    {
        return Allocate(d.size, count, out);
    }
    int CBReceiveVideo(PelorusFrameBuffer* b, bool) override
    {
        // The copy comes first because the owner may refill the buffer once it is told the frame
        // is complete. Held() has released the mutex before the owner is called, so a callback
        // into this object can lock it again.
        Keep(video, b);
        if (!Held(b) && b->owner)
            b->owner->VideoFrameComplete(b);
        return 0;
    }
    int CBReceiveAudio(PelorusFrameBuffer* b, bool) override
    {
        Keep(audio, b);
        if (!Held(b) && b->owner)
            b->owner->AudioFrameComplete(b);
        return 0;
    }
    // While set, delivered buffers stay with the host (as a host that stops
    // presenting does), so a sender's stop must not wait for them.
    void KeepEveryBuffer(bool keep)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Turning this off hands nothing back: buffers already in held_ stay there.
        keepEveryBuffer_ = keep;
    }
    // The buffers held since KeepEveryBuffer(true), in delivery order.
    std::vector<PelorusFrameBuffer*> HeldBuffers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held_;
    }
    void CBFreeVideo(std::vector<PelorusFrameBuffer*>& buffers) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (PelorusFrameBuffer* b : buffers) {
            // The pointer leaves both lists before it is deleted, otherwise the destructor would
            // free it a second time or HeldBuffers() would return a dead buffer.
            owned_.erase(std::remove(owned_.begin(), owned_.end(), b), owned_.end());
            held_.erase(std::remove(held_.begin(), held_.end(), b), held_.end());
            std::free(b->data);
            delete b;
        }
        buffers.clear();
    }
    void CBGetVolumeLevel(float* volume) override { *volume = hostLevel; }
    void CBSetVolumeLevel(float volume) override
    {
        // Volume calls do not signal `changed`, so a test waiting for one has to poll.
        std::lock_guard<std::mutex> lock(mutex);
        volumes.push_back(volume);
        lastVolume = volume;
    }
    void CBNotify(PelorusIntefaceNotifyType_ type) override { Note("notify", type); }

    // Waits until `count` frames of the kind have arrived.
    bool WaitFrames(std::vector<ReceivedFrame>& list, size_t count, std::chrono::milliseconds limit)
    {
        // `list` must be this connection's video or audio, the lists this mutex guards.
        // Configuration buffers count too: 300 access units plus one configuration make 301.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return list.size() >= count; });
    }
    bool WaitEvent(const std::string& event, std::chrono::milliseconds limit)
    {
        // Searches the whole history, so an event that already happened returns at once and a
        // limit of 0 is a plain check. A second event with the same text needs a count over
        // Events() instead.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit,
                                [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    // Guards the lists below and the private buffer lists. It is not recursive: a test holding it
    // to read frames must not call WaitFrames, WaitEvent, Events or HeldBuffers.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReceivedFrame> video;
    std::vector<ReceivedFrame> audio;
    std::vector<std::string> events; // "init-video 0", "notify 8", ...
    std::vector<float> volumes;
    std::atomic<float> hostLevel{30.0f};

private:
    int Allocate(int32_t size, int count, std::vector<PelorusFrameBuffer*>& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < count; ++i) {
            auto* b = new PelorusFrameBuffer();
            // Indexes restart at 0 with each call, and the new buffers are appended to whatever
            // `out` already holds.
            b->index = i;
            b->data = std::malloc(static_cast<size_t>(size));
            b->size = size;
            out.push_back(b);
            owned_.push_back(b);
        }
        return count;
    }
    void Keep(std::vector<ReceivedFrame>& list, PelorusFrameBuffer* b)
    {
        ReceivedFrame f;
        f.dataType = b->dataType;
        f.timestamp = b->timestamp;
        f.isMirror = b->isMirror;
        // The length is the buffer's size at delivery, not the size it was allocated with. Bytes
        // are copied by count, so zeros inside a frame survive.
        f.bytes.assign(static_cast<const char*>(b->data), static_cast<size_t>(b->size));
        f.metadata.assign(b->metadata, sizeof(b->metadata));
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(std::move(f));
        changed.notify_all();
    }
    bool Held(PelorusFrameBuffer* b)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (keepEveryBuffer_)
            held_.push_back(b);
        return keepEveryBuffer_;
    }
    void Note(const char* what, int value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::string(what) + " " + std::to_string(value));
        changed.notify_all();
    }
    std::vector<PelorusFrameBuffer*> owned_;
    bool keepEveryBuffer_ = false;
    std::vector<PelorusFrameBuffer*> held_;
};

// Joins every sender with a StreamConnection.
inline void UseStreamConnections(RecordingHost& host)
{
    // The casts in Phone() and Dev() are unchecked and rely on this factory making each
    // connection.
    host.makeConnection = [](const std::string& id) { return std::make_unique<StreamConnection>(id); };
}

// The arguments reach a shell as they stand, so callers quote paths themselves.
inline std::string StreamPeer(const std::string& arguments)
{
    return std::string("/usr/bin/python3 ") + LUMARO_SOURCE_DIR + "/tests/peers/airplay_stream_sender.py " + arguments;
}

// A server on free ports with the test key exchange and a state folder of its
// own; senders join with StreamConnections.
class StreamServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/pelorus-stream-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("PELORUS_STATE_DIR", (dir + "/state").c_str(), 1);
        SetKeyExchange(std::make_unique<TestKeyExchange>(TestKeys()));
        UseStreamConnections(host);
        port = StartServer(api, &host);
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        // The server stops first, while its key exchange and state folder still exist.
        api.CloseServer();
        SetKeyExchange(nullptr);
        RunCommand("rm -rf '" + dir + "'");
        ::unsetenv("PELORUS_STATE_DIR");
    }

    // The sender of the Python peer.
    StreamConnection* Phone() { return static_cast<StreamConnection*>(host.ConnectionOf("aa:bb:cc:dd:ee:01")); }
    // A raw socket from 127.0.0.1 joined as "dev".
    int Identified()
    {
        const int s = ConnectFrom("127.0.0.1", port);
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // returning int. The caller closes the socket.
        EXPECT_TRUE(SendText(s, "GET /test-identify/dev HTTP/1.1\r\nX-Apple-Client-Name: Phone\r\n\r\n"));
        EXPECT_EQ(ReadHead(s).rfind("HTTP/1.1 200 OK", 0), 0u);
        return s;
    }
    StreamConnection* Dev() { return static_cast<StreamConnection*>(host.ConnectionOf("dev")); }

    std::string dir;
    // Declared before `api` and so destroyed after it, since the server was given this object's
    // address.
    RecordingHost host;
    PelorusApi api;
    int port = 0;
};

} // namespace airplaytest
