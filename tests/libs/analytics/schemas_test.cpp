/*
 * Pins what the analytics contexts and events put on the wire. A table pairs ready-built objects
 * with the schema URI and JSON body they must give, and one loop checks them through the common
 * base pointer. Since that check compares parsed JSON, a second test looks at the serialised text
 * to fix the key order. A last test checks that the two user contexts stay apart although they
 * carry the same name. Nothing is sent or stored here, so the tests need no set-up and may run in
 * any order.
 */
#include "libs/analytics/contexts.h"
#include "libs/analytics/events.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using nlohmann::json;

// One row of the table. The object is held as the base class so that a single loop can call
// schema() and to_json() on unrelated types, which works only while those calls dispatch to the
// derived class.
struct Golden
{
    // Label for failure messages. It is free text rather than a type name, so that several rows
    // for one class, such as "PaintEvent" and "PaintEvent empty", can be told apart.
    const char* what;
    std::shared_ptr<schemas::BaseSchema> object;
    const char* schema;
    // JSON text that is parsed before the comparison, so line breaks and spaces inside a raw
    // string do not matter.
    const char* body;
};

TEST(AnalyticsSchemas, EveryClassGivesItsSchemaAndBody)
{
    using namespace contexts;
    using namespace events;
    // The URI has the form iglu:vendor/name/jsonschema/version, so BaseContext("v", "n", "2-0-0")
    // must give iglu:v/n/jsonschema/2-0-0. Some rows exist for empty values, which are not treated
    // alike: PaintEvent leaves out the key of an empty pen or color, while ErrorInfo with no
    // messages still writes "error":[]. The ErrorInfo row with "b" before "a" shows that the list
    // keeps its order. A new class needs a row of its own, as nothing here finds classes by
    // itself.
    const Golden cases[] = {
        {"BaseContext", std::make_shared<BaseContext>("v", "n", "2-0-0"), "iglu:v/n/jsonschema/2-0-0", R"({"id":"id"})"},
        {"AppInfo", std::make_shared<AppInfo>("Tarvo", "2.25.0", "abc123"),
         "iglu:com.quorvel.common/ctx-app-info/jsonschema/1-0-0",
         R"({"flavour":"Tarvo","version":"2.25.0","revision":"abc123"})"},
        {"MarquelAppInfo", std::make_shared<MarquelAppInfo>("receiver", "windows"),
         "iglu:com.quorvel.marquel/ctx-app-info/jsonschema/1-0-0", R"({"type":"receiver","platform":"windows"})"},
        {"DeviceInfo", std::make_shared<DeviceInfo>("QEMU", "Standard PC"),
         "iglu:com.quorvel.common/ctx-device-info/jsonschema/1-0-0", R"({"vendor":"QEMU","model":"Standard PC"})"},
        {"DisplayInfo", std::make_shared<DisplayInfo>("1920x1080"),
         "iglu:com.quorvel.common/ctx-display-info/jsonschema/1-0-0", R"({"window_size":"1920x1080"})"},
        {"OsInfo", std::make_shared<OsInfo>("debian", "12", "bookworm", "desktop", "linux", "dark", "UTC"),
         "iglu:com.quorvel.common/ctx-os-info/jsonschema/1-0-0",
         R"({"name":"debian","version":"12","version_name":"bookworm","platform_type":"desktop",
             "platform_vendor":"linux","theme":"dark","timezone":"UTC"})"},
        {"Meeting", std::make_shared<Meeting>("m-1", true, false, true, "classroom", false),
         "iglu:com.quorvel.marquel/ctx-meeting/jsonschema/1-0-0",
         R"({"id":"m-1","lobby":true,"local":false,"moderator":true,"kind":"classroom","floating_id":false})"},
        {"Stream", std::make_shared<Stream>("s-1", true, false, "high", true, false, "airplay"),
         "iglu:com.quorvel.marquel/ctx-stream/jsonschema/1-0-0",
         R"({"id":"s-1","audio":true,"extra_fps":false,"quality":"high","back_control":true,
             "mute_on_sharing":false,"protocol":"airplay"})"},
        {"MarquelUser", std::make_shared<MarquelUser>("u-1"), "iglu:com.quorvel.marquel/ctx-user/jsonschema/1-0-0",
         R"({"id":"u-1"})"},
        {"CorviskUser", std::make_shared<CorviskUser>("u-2", true, "pro", "hd", 30, "50"),
         "iglu:com.quorvel.corvisk/ctx-user/jsonschema/1-0-0",
         R"({"id":"u-2","sync_with_google":true,"plan_type":"pro","quality":"hd","fps":30,"users_capacity":"50"})"},
        {"CorviskStream", std::make_shared<CorviskStream>("com.quorvel.corvisk", "ctx-stream", "1-0-1", "s-2", "screen"),
         "iglu:com.quorvel.corvisk/ctx-stream/jsonschema/1-0-1", R"({"id":"s-2","kind":"screen"})"},
        {"BaseEvent", std::make_shared<BaseEvent>("e", "v", "n", "1-0-0"), "iglu:v/n/jsonschema/1-0-0",
         R"({"id":"e"})"},
        {"ActionEvent", std::make_shared<ActionEvent>("join-meeting"), "iglu:com.quorvel.common/action/jsonschema/1-0-0",
         R"({"id":"join-meeting"})"},
        {"DurationEvent", std::make_shared<DurationEvent>("receiver-meeting-duration", 0, 42, 0),
         "iglu:com.quorvel.common/duration/jsonschema/1-0-0",
         R"({"hours":0,"id":"receiver-meeting-duration","mins":42,"secs":0})"},
        {"ViewEvent", std::make_shared<ViewEvent>("home", "com.x", "view", "1-0-0"), "iglu:com.x/view/jsonschema/1-0-0",
         R"({"id":"home"})"},
        {"StreamEvent", std::make_shared<StreamEvent>("start", "com.x", "stream", "1-0-0"),
         "iglu:com.x/stream/jsonschema/1-0-0", R"({"id":"start"})"},
        {"CloseConnectionEvent", std::make_shared<CloseConnectionEvent>("close", "com.x", "close", "1-0-0", true),
         "iglu:com.x/close/jsonschema/1-0-0", R"({"id":"close","safely":true})"},
        {"CloseDocEvent", std::make_shared<CloseDocEvent>("doc", "com.x", "close-doc", "1-0-0", "discard"),
         "iglu:com.x/close-doc/jsonschema/1-0-0", R"({"id":"doc","close_opt":"discard"})"},
        {"ErrorInfo", std::make_shared<ErrorInfo>("err", "com.x", "error", "1-0-0", std::vector<std::string>{"b", "a"}),
         "iglu:com.x/error/jsonschema/1-0-0", R"({"id":"err","error":["b","a"]})"},
        {"ErrorInfo empty", std::make_shared<ErrorInfo>("err", "com.x", "error", "1-0-0", std::vector<std::string>{}),
         "iglu:com.x/error/jsonschema/1-0-0", R"({"id":"err","error":[]})"},
        {"PaintEvent", std::make_shared<PaintEvent>("p", "com.x", "paint", "1-0-0", "marker", "#ff0000"),
         "iglu:com.x/paint/jsonschema/1-0-0", R"({"id":"p","pen":"marker","color":"#ff0000"})"},
        {"PaintEvent pen only", std::make_shared<PaintEvent>("p", "com.x", "paint", "1-0-0", "marker", ""),
         "iglu:com.x/paint/jsonschema/1-0-0", R"({"id":"p","pen":"marker"})"},
        {"PaintEvent empty", std::make_shared<PaintEvent>("p", "com.x", "paint", "1-0-0", "", ""),
         "iglu:com.x/paint/jsonschema/1-0-0", R"({"id":"p"})"},
        {"SaveDocEvent", std::make_shared<SaveDocEvent>("save", "com.x", "save", "1-0-0", false),
         "iglu:com.x/save/jsonschema/1-0-0", R"({"id":"save","using_default_name":false})"},
        {"UserRegisteredEvent", std::make_shared<UserRegisteredEvent>("reg", "com.x", "reg", "1-0-0", "corvisk"),
         "iglu:com.x/reg/jsonschema/1-0-0", R"({"id":"reg","product":"corvisk"})"},
    };
    for (const auto& c : cases) {
        // Adds the row's label to a failure below; without it, the two ErrorInfo rows, which share
        // a schema, would be hard to tell apart.
        SCOPED_TRACE(c.what);
        // EXPECT rather than ASSERT, so that one wrong row does not hide the results of the rows
        // after it.
        EXPECT_EQ(c.object->schema(), c.schema);
        // Parsed comparison: the types matter (booleans stay booleans), key order does not.
        EXPECT_EQ(c.object->to_json(), json::parse(c.body));
    }
}

// The table test cannot notice a change of key order, because it compares parsed values. This one
// compares the exact text, so it would fail if bodies were built with a JSON type that keeps
// insertion order.
TEST(AnalyticsSchemas, BodiesSerialiseWithSortedKeys)
{
    // "id" must land between "hours" and "mins", which is alphabetical order and not the order of
    // the constructor's arguments, where the id comes first.
    EXPECT_EQ(events::DurationEvent("receiver-meeting-duration", 0, 42, 0).to_json().dump(),
              R"({"hours":0,"id":"receiver-meeting-duration","mins":42,"secs":0})");
}

TEST(AnalyticsSchemas, UsersShareTheNameAndDifferByVendor)
{
    contexts::MarquelUser marquel("u");
    // The plan, quality and capacity can stay empty because only name, vendor and schema are read
    // below.
    contexts::CorviskUser corvisk("u", false, "", "", 0, "");
    // Both names are ctx-user and both versions 1-0-0, so the vendor is the only part of the URI
    // that keeps the two schemas apart.
    EXPECT_EQ(marquel.name(), corvisk.name());
    EXPECT_NE(marquel.vendor(), corvisk.vendor());
    EXPECT_NE(marquel.schema(), corvisk.schema());
}

} // namespace
