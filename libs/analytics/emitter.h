#pragma once

#include "libs/analytics/storage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace snowplow {

struct NetworkConfiguration
{
    enum class Method { Post };

    // http://host[:port][/path] or https://...; a bare host means https.
    // Throws std::invalid_argument for an empty or malformed address.
    explicit NetworkConfiguration(const std::string& collector_url, Method method = Method::Post);

    std::string collector_url; // as given
    std::string endpoint;      // where batches are posted
    Method method;
};

struct EmitterConfiguration
{
    explicit EmitterConfiguration(std::shared_ptr<EventStore> event_store)
        : store(std::move(event_store))
    {
    }

    std::shared_ptr<EventStore> store;
    int batch_size = 250;
    // Largest POST body; a single larger event still goes, alone.
    std::size_t byte_limit_post = 40000;
    // After a failed send the emitter waits this long, doubling per failure up to the maximum.
    std::chrono::milliseconds retry_initial{2000};
    std::chrono::milliseconds retry_max{std::chrono::minutes(10)};
    std::chrono::milliseconds request_timeout{30000};
};

// Sends stored payloads to the collector from its own thread ("emitter thread").
// add_event() callers wake it with notify(); rows are deleted once the collector
// has answered 2xx (or refused them for good with a 4xx), and kept for a later
// retry otherwise.
class Emitter
{
public:
    Emitter(NetworkConfiguration network, EmitterConfiguration config);
    ~Emitter();

    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    void start();
    // Wakes the thread (also out of a retry wait or a running request) and joins it.
    void stop();
    // New rows are in the store; any thread.
    void notify();

private:
    enum class Outcome { Idle, Sent, Failed };

    struct Post
    {
        std::string body;
        std::list<int> ids;
    };

    void run();
    Outcome sendBatch(const std::list<EventRow>& rows);
    std::list<Post> splitIntoPosts(const std::list<EventRow>& rows) const;
    // The HTTP status, or 0 when no answer arrived.
    long post(void* curl, const std::string& body);

    NetworkConfiguration m_network;
    EmitterConfiguration m_config;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    void* m_curl = nullptr; // used on the emitter thread only
    // Ids of rows the collector took whose removal failed; emitter thread only.
    std::list<int> m_undeleted;
};

} // namespace snowplow
