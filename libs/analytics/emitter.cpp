/*
 * Sends stored events to the collector from a background thread and deletes them from the store
 * once the collector has answered for good. NetworkConfiguration checks the URL and derives the
 * endpoint; start launches run, which reads a batch, splits it into posts by size and waits when
 * there is nothing to send or a send failed. notify wakes an idle thread, and stop ends and joins
 * it. m_mutex guards the flags the thread waits on and is released during store and network work.
 */
#include "libs/analytics/emitter.h"

#include "libs/analytics/trackerutils.h"

#include <curl/curl.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace snowplow {

namespace {

const char* const kPayloadSchema = "iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4";
const char* const kPostPath = "/com.snowplowanalytics.snowplow/tp2";

void initCurlOnce()
{
    static std::once_flag once;
    // Global curl setup must happen once before other curl use, and both constructors below may be
    // the first to need it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string urlPart(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    // A part the URL does not have gives an empty string, the same as any other error.
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return {};
    std::string out = text;
    curl_free(text);
    return out;
}

size_t discardBody(char*, size_t size, size_t count, void*)
{
    // Claiming all bytes matters: a smaller number would make curl fail the transfer.
    return size * count;
}

int abortWhenStopping(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero result makes curl abort the transfer, so stop does not have to wait for the
    // request timeout.
    return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

// Answers that resending cannot change; everything else (no answer, 5xx, 408, 429) is retried.
bool refusedForGood(long status)
{
    // For example 400 and 404 are final, while 429 and 503 are tried again. A 301 is retried too,
    // as curl is not told to follow redirects.
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

} // namespace

NetworkConfiguration::NetworkConfiguration(const std::string& url, Method m)
    : collector_url(url)
    , method(m)
{
    if (url.empty())
        throw std::invalid_argument("collector URL is empty");
    initCurlOnce();
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    // An address without a scheme is accepted and gets https.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK)
        throw std::invalid_argument("collector URL is malformed: " + url);
    const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
    if ((scheme != "http" && scheme != "https") || urlPart(parsed.get(), CURLUPART_HOST).empty())
        throw std::invalid_argument("collector URL is not an http(s) address: " + url);
    std::string path = urlPart(parsed.get(), CURLUPART_PATH);
    // Trailing slashes go first so that the join has exactly one: "/base/" becomes
    // "/base/com.snowplowanalytics.snowplow/tp2", and "/" leaves just the fixed path.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    path += kPostPath;
    curl_url_set(parsed.get(), CURLUPART_PATH, path.c_str(), 0);
    endpoint = urlPart(parsed.get(), CURLUPART_URL);
}

Emitter::Emitter(NetworkConfiguration network, EmitterConfiguration config)
    : m_network(std::move(network))
    , m_config(std::move(config))
{
    if (!m_config.store)
        throw std::invalid_argument("emitter has no event store");
    // A size of 0 or less becomes 1, so a batch can hold at least one row.
    m_config.batch_size = std::max(1, m_config.batch_size);
    initCurlOnce();
}

Emitter::~Emitter()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    stop();
}

void Emitter::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second start while the thread exists changes nothing; after stop has joined it, start can
    // launch a new one.
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_pending = true; // rows left from an earlier run go out at once
    m_thread = std::thread(&Emitter::run, this);
}

void Emitter::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Changed under the mutex, so the thread cannot miss it between testing its wait condition
        // and falling asleep.
        m_stop = true;
    }
    m_wake.notify_all();
    // A thread cannot join itself, so a call from the sending thread only sets the flag.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void Emitter::notify()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag keeps a notification that arrives while the thread is busy sending and not
        // waiting.
        m_pending = true;
    }
    m_wake.notify_all();
}

void Emitter::run()
{
    // Created, used and freed on this thread; one handle for all posts lets curl reuse its
    // connection.
    m_curl = curl_easy_init();
    std::chrono::milliseconds backoff{0};
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        // Cleared before the store is read: an event added after the read sets it again and the
        // idle wait returns at once. Clearing it later could lose that event until the next
        // notify.
        m_pending = false;
        lock.unlock();
        // Stands when the pending removal fails again, which leads to the retry wait below.
        Outcome outcome = Outcome::Failed;
        // Rows the collector has but the store still holds are removed before
        // anything more is sent, so the collector never gets them again.
        if (m_undeleted.empty() || m_config.store->delete_event_rows_with_ids(m_undeleted)) {
            m_undeleted.clear();
            std::list<EventRow> rows;
            m_config.store->get_event_rows_batch(&rows, m_config.batch_size);
            outcome = rows.empty() ? Outcome::Idle : sendBatch(rows);
        }
        lock.lock();
        if (m_stop)
            break;
        switch (outcome) {
        case Outcome::Idle:
            backoff = std::chrono::milliseconds{0};
            m_wake.wait(lock, [this] { return m_stop || m_pending; });
            break;
        case Outcome::Sent:
            // No wait after a success: the loop reads on until the store gives no rows. With a
            // batch size of 500, 1200 rows take rounds of 500, 500 and 200, then an empty one.
            backoff = std::chrono::milliseconds{0};
            break;
        case Outcome::Failed:
            // The wait doubles with each failure in a row up to the maximum: with 1 s and 10 s it
            // runs 1, 2, 4, 8, 10, 10. A success or an empty store resets it.
            backoff = backoff.count() == 0 ? m_config.retry_initial : std::min(backoff * 2, m_config.retry_max);
            // New events do not cut the wait short: the collector is what we wait for.
            m_wake.wait_for(lock, backoff, [this] { return m_stop.load(); });
            break;
        }
    }
    lock.unlock();
    curl_easy_cleanup(m_curl);
    m_curl = nullptr;
}

std::list<Emitter::Post> Emitter::splitIntoPosts(const std::list<EventRow>& rows) const
{
    const std::string prefix = std::string(R"({"schema":")") + kPayloadSchema + R"(","data":[)";
    const std::string suffix = "]}";
    // Stamped when sending, not when storing, so a resent event carries the time of the new
    // attempt.
    const std::string stm = std::to_string(now_ms());

    std::list<Post> posts;
    Post current;
    std::string events;
    auto flush = [&] {
        // Nothing collected means no post, which also covers an empty row list at the final flush.
        if (current.ids.empty())
            return;
        current.body = prefix + events + suffix;
        posts.push_back(std::move(current));
        // The moved-from post is replaced, so the next one starts with no ids.
        current = Post{};
        events.clear();
    };
    for (const EventRow& row : rows) {
        nlohmann::json event(row.event);
        event["stm"] = stm;
        const std::string text = compact_json(event);
        // Exact body size if this event joins the current post, with a comma counted only after an
        // earlier event. With 60 bytes of envelope, 20 of events and a limit of 100, a text of 19
        // fits (60+20+1+19) and one of 20 opens a new post.
        const std::size_t grown = prefix.size() + events.size() + (events.empty() ? 0 : 1) + text.size() + suffix.size();
        // An event that exceeds the limit by itself is still sent, alone in its post, because an
        // empty post is not flushed.
        if (!current.ids.empty() && grown > m_config.byte_limit_post)
            flush();
        if (!events.empty())
            events += ",";
        events += text;
        current.ids.push_back(row.id);
    }
    flush();
    return posts;
}

Emitter::Outcome Emitter::sendBatch(const std::list<EventRow>& rows)
{
    for (Post& p : splitIntoPosts(rows)) {
        // The value returned on a stop has no effect, as run leaves its loop before looking at it.
        if (m_stop)
            return Outcome::Failed;
        const long status = post(m_curl, p.body);
        const bool delivered = status >= 200 && status < 300;
        if (delivered || refusedForGood(status)) {
            if (!delivered)
                std::cerr << "ERROR: Collector refused " << p.ids.size() << " events with HTTP " << status
                          << "; dropping them" << std::endl;
            // Rows are removed only after the answer, so a crash in between sends them twice but
            // does not lose them.
            if (!m_config.store->delete_event_rows_with_ids(p.ids)) {
                std::cerr << "ERROR: " << p.ids.size() << " sent events could not be removed from the store;"
                          << " nothing more is sent until they are" << std::endl;
                // Kept for run, which must remove these rows before it reads the next batch.
                m_undeleted = std::move(p.ids);
                return Outcome::Failed;
            }
        } else {
            // Later posts wait too, so that the collector receives events in order.
            if (!m_stop)
                std::cerr << "ERROR: Failed to send " << p.ids.size() << " events to the collector: HTTP " << status
                          << std::endl;
            return Outcome::Failed;
        }
    }
    return Outcome::Sent;
}

long Emitter::post(void* handle, const std::string& body)
{
    CURL* curl = static_cast<CURL*>(handle);
    // Without a handle the result is 0, as when no answer arrives, so the events stay stored and
    // are retried.
    if (!curl)
        return 0;
    // Clears the options of the last request but keeps open connections.
    curl_easy_reset(curl);
    struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, m_network.endpoint.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Curl does not copy this data, so body must stay alive until the transfer ends; the explicit
    // size spares it from looking for a terminating zero.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Keeps curl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_config.request_timeout.count()));
    // Without a callback curl would write the answer to stdout.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    // Curl calls the progress function only when this option is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenStopping);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_stop);
    long status = 0;
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    else if (!m_stop)
        std::cerr << "ERROR: Collector request failed: " << curl_easy_strerror(rc) << std::endl;
    // Curl refers to the header list during the transfer, so it is freed afterwards.
    curl_slist_free_all(headers);
    return status;
}

} // namespace snowplow
