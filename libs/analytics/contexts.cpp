/*
 * Gives the contexts their schema identity and their JSON bodies. A constructor passes vendor,
 * name and version to the base schema and moves the remaining values into members; to_json later
 * builds a new object from those members. Analytics reads both through the base class when it
 * attaches contexts to an event. The keys written here are the wire format, so renaming a member
 * is harmless but renaming a key is not.
 */
#include "libs/analytics/contexts.h"

namespace contexts {

namespace {
// The vendor is part of a schema's identity: ctx-app-info and ctx-user each exist under two
// vendors with different bodies.
const char* const kCommon = "com.quorvel.common";
const char* const kMarquel = "com.quorvel.marquel";
const char* const kCorvisk = "com.quorvel.corvisk";
// Shared by the contexts with a fixed schema, so changing it moves all of them to the new version
// at once.
const char* const kVersion = "1-0-0";
} // namespace

BaseContext::BaseContext(std::string vendor, std::string name, std::string version)
    : BaseSchema(std::move(vendor), std::move(name), std::move(version))
{
}

nlohmann::json BaseContext::to_json() const
{
    // A subclass without its own to_json still compiles and would send this object under its own
    // schema.
    return {{"id", "id"}};
}

// The version parameter goes into the body; the schema version is kVersion.
AppInfo::AppInfo(std::string flavour, std::string version, std::string revision)
    : BaseContext(kCommon, "ctx-app-info", kVersion)
    , m_flavour(std::move(flavour))
    , m_version(std::move(version))
    , m_revision(std::move(revision))
{
}

nlohmann::json AppInfo::to_json() const
{
    // A list of pairs whose first elements are strings becomes a JSON object, not an array.
    return {{"flavour", m_flavour}, {"version", m_version}, {"revision", m_revision}};
}

// Shares its schema name with AppInfo and differs from it by vendor and body.
MarquelAppInfo::MarquelAppInfo(std::string type, std::string platform)
    : BaseContext(kMarquel, "ctx-app-info", kVersion)
    , m_type(std::move(type))
    , m_platform(std::move(platform))
{
}

nlohmann::json MarquelAppInfo::to_json() const
{
    return {{"type", m_type}, {"platform", m_platform}};
}

// The vendor parameter describes the device and ends up in the body; the schema vendor is kCommon.
DeviceInfo::DeviceInfo(std::string vendor, std::string model)
    : BaseContext(kCommon, "ctx-device-info", kVersion)
    , m_vendor(std::move(vendor))
    , m_model(std::move(model))
{
}

nlohmann::json DeviceInfo::to_json() const
{
    return {{"vendor", m_vendor}, {"model", m_model}};
}

DisplayInfo::DisplayInfo(std::string window_size)
    : BaseContext(kCommon, "ctx-display-info", kVersion)
    , m_window_size(std::move(window_size))
{
}

nlohmann::json DisplayInfo::to_json() const
{
    // Both pairs of braces are needed: the inner one is the key and value, the outer one the
    // object around them.
    return {{"window_size", m_window_size}};
}

// Five of the seven parameters are followed or preceded by another of the same type, as all are
// strings, so the compiler cannot notice swapped arguments.
OsInfo::OsInfo(std::string name, std::string version, std::string version_name, std::string platform_type,
               std::string platform_vendor, std::string theme, std::string timezone)
    : BaseContext(kCommon, "ctx-os-info", kVersion)
    , m_name(std::move(name))
    , m_version(std::move(version))
    , m_version_name(std::move(version_name))
    , m_platform_type(std::move(platform_type))
    , m_platform_vendor(std::move(platform_vendor))
    , m_theme(std::move(theme))
    , m_timezone(std::move(timezone))
{
}

nlohmann::json OsInfo::to_json() const
{
    return {{"name", m_name},
            {"version", m_version},
            {"version_name", m_version_name},
            {"platform_type", m_platform_type},
            {"platform_vendor", m_platform_vendor},
            {"theme", m_theme},
            {"timezone", m_timezone}};
}

Meeting::Meeting(std::string id, bool lobby, bool local, bool moderator, std::string kind, bool floating_id)
    : BaseContext(kMarquel, "ctx-meeting", kVersion)
    , m_id(std::move(id))
    , m_lobby(lobby)
    , m_local(local)
    , m_moderator(moderator)
    , m_kind(std::move(kind))
    , m_floating_id(floating_id)
{
}

nlohmann::json Meeting::to_json() const
{
    // The flags are bool members and are therefore sent as JSON true or false, not as text or
    // numbers.
    return {{"id", m_id},         {"lobby", m_lobby}, {"local", m_local},
            {"moderator", m_moderator}, {"kind", m_kind}, {"floating_id", m_floating_id}};
}

Stream::Stream(std::string id, bool audio, bool extra_fps, std::string quality, bool back_control,
               bool mute_on_sharing, std::string protocol)
    : BaseContext(kMarquel, "ctx-stream", kVersion)
    , m_id(std::move(id))
    , m_audio(audio)
    , m_extra_fps(extra_fps)
    , m_quality(std::move(quality))
    , m_back_control(back_control)
    , m_mute_on_sharing(mute_on_sharing)
    , m_protocol(std::move(protocol))
{
}

nlohmann::json Stream::to_json() const
{
    // The quality and protocol strings go out as given; no value is checked against a list.
    return {{"id", m_id},
            {"audio", m_audio},
            {"extra_fps", m_extra_fps},
            {"quality", m_quality},
            {"back_control", m_back_control},
            {"mute_on_sharing", m_mute_on_sharing},
            {"protocol", m_protocol}};
}

// Same schema name as CorviskUser, but under kMarquel and with the id as its whole body.
MarquelUser::MarquelUser(std::string id)
    : BaseContext(kMarquel, "ctx-user", kVersion)
    , m_id(std::move(id))
{
}

nlohmann::json MarquelUser::to_json() const
{
    return {{"id", m_id}};
}

CorviskUser::CorviskUser(std::string id, bool sync_with_google, std::string plan_type, std::string quality,
                         int32_t fps, std::string users_capacity)
    : BaseContext(kCorvisk, "ctx-user", kVersion)
    , m_id(std::move(id))
    , m_sync_with_google(sync_with_google)
    , m_plan_type(std::move(plan_type))
    , m_quality(std::move(quality))
    , m_fps(fps)
    , m_users_capacity(std::move(users_capacity))
{
}

nlohmann::json CorviskUser::to_json() const
{
    // The member types decide the JSON types: fps is sent as a number, users_capacity as a string.
    // Changing a member's type changes what the collector receives.
    return {{"id", m_id},       {"sync_with_google", m_sync_with_google},
            {"plan_type", m_plan_type}, {"quality", m_quality},
            {"fps", m_fps},     {"users_capacity", m_users_capacity}};
}

// No constant is used here, so objects of this one class can carry different schemas; the caller
// must pick one that fits the id and kind body.
CorviskStream::CorviskStream(std::string vendor, std::string name, std::string version, std::string id,
                             std::string kind)
    : BaseContext(std::move(vendor), std::move(name), std::move(version))
    , m_id(std::move(id))
    , m_kind(std::move(kind))
{
}

nlohmann::json CorviskStream::to_json() const
{
    return {{"id", m_id}, {"kind", m_kind}};
}

} // namespace contexts
