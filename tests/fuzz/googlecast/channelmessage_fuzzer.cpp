// The JSON message handling of the channel session: the first byte picks a
// namespace, the rest is the payload; the whole input is also handed in as a
// raw message body, and read as a device-description request. Each input runs
// on a thread of the listener's kind (1 MiB of stack), inputs up to a whole
// Cast frame (64 KiB).
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/googlecast/RembrelCastFrame.h"
#include "libs/googlecast/RembrelChannelSession.h"
#include "libs/googlecast/RembrelDeviceDescription.h"
#include "libs/runtime/thread.h"

using namespace orvanti::rembrel::sdk;

namespace {

void HandleInput(const uint8_t* data, size_t size)
{
    static const char* const kNamespaces[] = {
        "urn:x-cast:com.google.cast.tp.connection", "urn:x-cast:com.google.cast.tp.heartbeat",
        "urn:x-cast:com.google.cast.setup",         "urn:x-cast:com.google.cast.media",
        "urn:x-cast:com.google.cast.webrtc",        "urn:x-cast:com.google.cast.receiver",
    };
    if (size == 0)
        return;
    RembrelChannelShared shared;
    shared.transportId = "transport";
    shared.dataThreadRunning = (data[0] & 0x80) != 0;
    int64_t now = 0;
    RembrelChannelSession session(
        shared, [] { return std::map<std::string, std::string>{{"id", "0123"}, {"fn", "Room"}}; },
        [&now] { return now += 3000000000LL; });
    const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto message = BuildCastMessage(kNamespaces[data[0] % 6], payload, "sender-1", "transport", false);
    const std::string body = message.SerializeAsString();
    std::vector<cast_channel::CastMessage> replies;
    session.HandleFrame(reinterpret_cast<const uint8_t*>(body.data()), body.size(), replies);
    session.HandleFrame(data, size, replies);
    for (const auto& reply : replies)
        (void)FrameCastMessage(reply);
    (void)WebAnswer(payload.c_str(), "10.0.0.1", payload, "0123456789abcdef0123456789abcdef", "http://x.invalid/");
}

struct Input {
    const uint8_t* data;
    size_t size;
};

} // namespace

// libFuzzer reads its flags after this: a whole Cast frame is the longest input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<char*> args;
    static char maxLen[] = "-max_len=65536";
    args.assign(*argv, *argv + *argc);
    for (char* arg : args) {
        if (std::strncmp(arg, "-max_len=", 9) == 0)
            return 0;
    }
    args.push_back(maxLen);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input{data, size};
    RembrelThread thread;
    thread.run = [](void* argument) {
        const auto* in = static_cast<const Input*>(argument);
        HandleInput(in->data, in->size);
        return false;
    };
    thread.argument = &input;
    thread.name = "Orvanti Rembrel listener Thread";
    if (!thread.Start())
        __builtin_trap();
    thread.Join();
    return 0;
}
