/*
 * Builds the analytics events and turns them into JSON bodies that go out under an iglu schema.
 * The constructors hand vendor, name and version on to BaseSchema, which makes the schema URI from
 * them, and keep the event's own values. A class that adds fields starts its to_json() from
 * BaseEvent::to_json(), so the id is in each body, and then puts its own keys beside it. The key
 * names are the wire format and have to fit the schema the event is sent under.
 */
#include "libs/analytics/events.h"

namespace events {

BaseEvent::BaseEvent(std::string id, std::string vendor, std::string name, std::string version)
    : BaseSchema(std::move(vendor), std::move(name), std::move(version))
    , m_id(std::move(id))
{
}

nlohmann::json BaseEvent::to_json() const
{
    // The double braces make an object with one pair: id "a1" gives {"id":"a1"}. Derived classes
    // rely on getting an object, because they add keys to it.
    return {{"id", m_id}};
}

// Vendor, name and version are fixed here, so the URI comes out as
// iglu:com.quorvel.common/action/jsonschema/1-0-0, and the body is the id alone.
ActionEvent::ActionEvent(std::string id)
    : BaseEvent(std::move(id), "com.quorvel.common", "action", "1-0-0")
{
}

// The three parts are kept as given, with no carry or range check: 0, 90, 0 is sent as 90 minutes,
// not as 1 hour 30.
DurationEvent::DurationEvent(std::string id, int32_t hours, int32_t mins, int32_t secs)
    : BaseEvent(std::move(id), "com.quorvel.common", "duration", "1-0-0")
    , m_hours(hours)
    , m_mins(mins)
    , m_secs(secs)
{
}

nlohmann::json DurationEvent::to_json() const
{
    nlohmann::json j = BaseEvent::to_json();
    j["hours"] = m_hours;
    j["mins"] = m_mins;
    j["secs"] = m_secs;
    return j;
}

ViewEvent::ViewEvent(std::string id, std::string vendor, std::string name, std::string version)
    : BaseEvent(std::move(id), std::move(vendor), std::move(name), std::move(version))
{
}

StreamEvent::StreamEvent(std::string id, std::string vendor, std::string name, std::string version)
    : BaseEvent(std::move(id), std::move(vendor), std::move(name), std::move(version))
{
}

CloseConnectionEvent::CloseConnectionEvent(std::string id, std::string vendor, std::string name,
                                           std::string version, bool safely)
    : BaseEvent(std::move(id), std::move(vendor), std::move(name), std::move(version))
    , m_safely(safely)
{
}

nlohmann::json CloseConnectionEvent::to_json() const
{
    nlohmann::json j = BaseEvent::to_json();
    j["safely"] = m_safely;
    return j;
}

CloseDocEvent::CloseDocEvent(std::string id, std::string vendor, std::string name, std::string version,
                             std::string close_opt)
    : BaseEvent(std::move(id), std::move(vendor), std::move(name), std::move(version))
    , m_close_opt(std::move(close_opt))
{
}

nlohmann::json CloseDocEvent::to_json() const
{
    nlohmann::json j = BaseEvent::to_json();
    j["close_opt"] = m_close_opt;
    return j;
}

ErrorInfo::ErrorInfo(std::string id, std::string vendor, std::string name, std::string version,
                     std::vector<std::string> error)
    : BaseEvent(std::move(id), std::move(vendor), std::move(name), std::move(version))
    , m_error(std::move(error))
{
}

nlohmann::json ErrorInfo::to_json() const
{
    nlohmann::json j = BaseEvent::to_json();
    // Set first so that an empty list is still sent, as "error":[]; the loop alone would leave the
    // key out.
    j["error"] = nlohmann::json::array();
    for (const auto& e : m_error)
        j["error"].push_back(e);
    return j;
}

PaintEvent::PaintEvent(std::string id, std::string vendor, std::string name, std::string version, std::string pen,
                       std::string color)
    : BaseEvent(std::move(id), std::move(vendor), std::move(name), std::move(version))
    , m_pen(std::move(pen))
    , m_color(std::move(color))
{
}

nlohmann::json PaintEvent::to_json() const
{
    nlohmann::json j = BaseEvent::to_json();
    // An empty string counts as not set: with pen "" and color "red" the body holds just id and
    // color.
    if (!m_pen.empty())
        j["pen"] = m_pen;
    if (!m_color.empty())
        j["color"] = m_color;
    return j;
}

SaveDocEvent::SaveDocEvent(std::string id, std::string vendor, std::string name, std::string version,
                           bool using_default_name)
    : BaseEvent(std::move(id), std::move(vendor), std::move(name), std::move(version))
    , m_using_default_name(using_default_name)
{
}

nlohmann::json SaveDocEvent::to_json() const
{
    nlohmann::json j = BaseEvent::to_json();
    j["using_default_name"] = m_using_default_name;
    return j;
}

UserRegisteredEvent::UserRegisteredEvent(std::string id, std::string vendor, std::string name, std::string version,
                                         std::string product)
    : BaseEvent(std::move(id), std::move(vendor), std::move(name), std::move(version))
    , m_product(std::move(product))
{
}

nlohmann::json UserRegisteredEvent::to_json() const
{
    nlohmann::json j = BaseEvent::to_json();
    j["product"] = m_product;
    return j;
}

} // namespace events
