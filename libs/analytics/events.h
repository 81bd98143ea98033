/*
 * Declares the analytics event types: an id on top of a schema, plus the values that a kind of
 * event carries. An event is filled by its constructor and has no setters, so URI and body stay as
 * built unless the whole object is assigned over. Its user takes the URI from schema() and the
 * body from to_json(). ActionEvent and DurationEvent bring their own schema, while the others are
 * given vendor, name and version.
 */
#pragma once

#include "libs/analytics/schemas.h"

#include <cstdint>
#include <string>
#include <vector>

namespace events {

// Not abstract, so it can stand for an event that has no data but its id. Derived classes that
// declare no to_json() use this one.
class QV_ANALYTICS_EXPORT BaseEvent : public schemas::BaseSchema
{
public:
    BaseEvent(std::string id, std::string vendor, std::string name, std::string version);
    nlohmann::json to_json() const override;

    const std::string& id() const { return m_id; }

private:
    std::string m_id;
};

class QV_ANALYTICS_EXPORT ActionEvent : public BaseEvent
{
public:
    explicit ActionEvent(std::string id);
};

class QV_ANALYTICS_EXPORT DurationEvent : public BaseEvent
{
public:
    DurationEvent(std::string id, int32_t hours, int32_t mins, int32_t secs);
    nlohmann::json to_json() const override;

private:
    int32_t m_hours;
    int32_t m_mins;
    int32_t m_secs;
};

// The events below take their schema from the calling program.

class QV_ANALYTICS_EXPORT ViewEvent : public BaseEvent
{
public:
    ViewEvent(std::string id, std::string vendor, std::string name, std::string version);
};

// Adds no fields: the body is the id alone, and the schema passed to the constructor is what tells
// it from a ViewEvent.
class QV_ANALYTICS_EXPORT StreamEvent : public BaseEvent
{
public:
    StreamEvent(std::string id, std::string vendor, std::string name, std::string version);
};

class QV_ANALYTICS_EXPORT CloseConnectionEvent : public BaseEvent
{
public:
    CloseConnectionEvent(std::string id, std::string vendor, std::string name, std::string version, bool safely);
    nlohmann::json to_json() const override;

private:
    bool m_safely;
};

class QV_ANALYTICS_EXPORT CloseDocEvent : public BaseEvent
{
public:
    CloseDocEvent(std::string id, std::string vendor, std::string name, std::string version, std::string close_opt);
    nlohmann::json to_json() const override;

private:
    std::string m_close_opt;
};

class QV_ANALYTICS_EXPORT ErrorInfo : public BaseEvent
{
public:
    ErrorInfo(std::string id, std::string vendor, std::string name, std::string version,
              std::vector<std::string> error);
    nlohmann::json to_json() const override;

private:
    // May be empty; to_json() then still writes the key, with an empty array.
    std::vector<std::string> m_error;
};

class QV_ANALYTICS_EXPORT PaintEvent : public BaseEvent
{
public:
    PaintEvent(std::string id, std::string vendor, std::string name, std::string version, std::string pen,
               std::string color);
    // "pen" and "color" appear only when set.
    nlohmann::json to_json() const override;

private:
    std::string m_pen;
    std::string m_color;
};

class QV_ANALYTICS_EXPORT SaveDocEvent : public BaseEvent
{
public:
    SaveDocEvent(std::string id, std::string vendor, std::string name, std::string version, bool using_default_name);
    nlohmann::json to_json() const override;

private:
    bool m_using_default_name;
};

class QV_ANALYTICS_EXPORT UserRegisteredEvent : public BaseEvent
{
public:
    UserRegisteredEvent(std::string id, std::string vendor, std::string name, std::string version,
                        std::string product);
    nlohmann::json to_json() const override;

private:
    std::string m_product;
};

} // namespace events
