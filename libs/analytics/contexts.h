/*
 * Declares the contexts that can accompany an event, each a schema identity joined to a small body
 * of values. They are handled as shared pointers to BaseContext, and the virtual to_json supplies
 * the body of the actual type. The classes offer no setters, so a changed value needs a new
 * object.
 */
#pragma once

#include "libs/analytics/schemas.h"

#include <cstdint>
#include <string>

namespace contexts {

// Common base that lets differently shaped contexts travel in one vector; the schema identity
// itself is kept by BaseSchema.
class QV_ANALYTICS_EXPORT BaseContext : public schemas::BaseSchema
{
public:
    // The three strings identify the schema and say nothing about the body.
    BaseContext(std::string vendor, std::string name, std::string version);
    // Placeholder body; only a bare base context ever sends it.
    nlohmann::json to_json() const override;
};

// Describes the running application under the common vendor.
class QV_ANALYTICS_EXPORT AppInfo : public BaseContext
{
public:
    AppInfo(std::string flavour, std::string version, std::string revision);
    nlohmann::json to_json() const override;

private:
    std::string m_flavour;
    // Body value, separate from the schema version given to the base class.
    std::string m_version;
    std::string m_revision;
};

// The product's own application context; it can be sent beside AppInfo because their vendors
// differ.
class QV_ANALYTICS_EXPORT MarquelAppInfo : public BaseContext
{
public:
    MarquelAppInfo(std::string type, std::string platform);
    nlohmann::json to_json() const override;

private:
    std::string m_type;
    std::string m_platform;
};

// Device values; m_vendor is independent of the schema vendor.
class QV_ANALYTICS_EXPORT DeviceInfo : public BaseContext
{
public:
    DeviceInfo(std::string vendor, std::string model);
    nlohmann::json to_json() const override;

private:
    std::string m_vendor;
    std::string m_model;
};

// Holds the window size as ready-made text, so the caller chooses its format.
class QV_ANALYTICS_EXPORT DisplayInfo : public BaseContext
{
public:
    explicit DisplayInfo(std::string window_size);
    nlohmann::json to_json() const override;

private:
    std::string m_window_size;
};

// Operating system values, theme and time zone included. A global context of this type keeps the
// values it was built with until it is replaced.
class QV_ANALYTICS_EXPORT OsInfo : public BaseContext
{
public:
    OsInfo(std::string name, std::string version, std::string version_name, std::string platform_type,
           std::string platform_vendor, std::string theme, std::string timezone);
    nlohmann::json to_json() const override;

private:
    std::string m_name;
    std::string m_version;
    std::string m_version_name;
    std::string m_platform_type;
    std::string m_platform_vendor;
    std::string m_theme;
    std::string m_timezone;
};

// State of a meeting at the moment the object is built; later changes in the meeting do not reach
// it.
class QV_ANALYTICS_EXPORT Meeting : public BaseContext
{
public:
    Meeting(std::string id, bool lobby, bool local, bool moderator, std::string kind, bool floating_id);
    nlohmann::json to_json() const override;

private:
    std::string m_id;
    bool m_lobby;
    bool m_local;
    bool m_moderator;
    std::string m_kind;
    // Sent as a flag beside the id; it does not alter how m_id is written.
    bool m_floating_id;
};

// Stream settings, again a snapshot taken at construction.
class QV_ANALYTICS_EXPORT Stream : public BaseContext
{
public:
    Stream(std::string id, bool audio, bool extra_fps, std::string quality, bool back_control,
           bool mute_on_sharing, std::string protocol);
    nlohmann::json to_json() const override;

private:
    std::string m_id;
    bool m_audio;
    bool m_extra_fps;
    std::string m_quality;
    bool m_back_control;
    bool m_mute_on_sharing;
    std::string m_protocol;
};

// Identifies the user by id alone.
class QV_ANALYTICS_EXPORT MarquelUser : public BaseContext
{
public:
    explicit MarquelUser(std::string id);
    nlohmann::json to_json() const override;

private:
    std::string m_id;
};

// User context with plan and quality settings, which MarquelUser does not have.
class QV_ANALYTICS_EXPORT CorviskUser : public BaseContext
{
public:
    CorviskUser(std::string id, bool sync_with_google, std::string plan_type, std::string quality, int32_t fps,
                std::string users_capacity);
    nlohmann::json to_json() const override;

private:
    std::string m_id;
    bool m_sync_with_google;
    std::string m_plan_type;
    std::string m_quality;
    int32_t m_fps;
    // Text, unlike the numeric m_fps, and sent as a JSON string.
    std::string m_users_capacity;
};

// The caller supplies the schema of this context.
class QV_ANALYTICS_EXPORT CorviskStream : public BaseContext
{
public:
    // The first three arguments name the schema, the last two fill the body; all are strings, so
    // their order matters.
    CorviskStream(std::string vendor, std::string name, std::string version, std::string id, std::string kind);
    nlohmann::json to_json() const override;

private:
    std::string m_id;
    std::string m_kind;
};

} // namespace contexts
