/*
 * Gives the analytics tests real processes and files to work against instead of mocks. Temporary
 * folders hold the databases and the files exchanged with the collector; sqlite3 is run either for
 * one script or as a long-lived holder of a write lock. The collector is a child process steered
 * through files in its own folder: it announces its port in one, reads its answer mode from
 * another and logs requests in a third. Because these peers run on their own, callers poll with
 * waitUntil() rather than assume that an effect is already visible.
 */
#pragma once

// Real peers for the analytics tests: a temporary folder, the sqlite3 command
// line as an independent reader and writer, and the Python collector.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that children
// inherit the test's environment.
extern char** environ;

namespace analytics_test {

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string, and the final name is read from it afterwards.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qv-analytics-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = tmpl;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    // An empty name gives the folder itself with a trailing separator, which is how Collector
    // passes its folder to the script.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Inside single quotes the shell interprets nothing, so only the quote itself needs care: it
// becomes a closing quote, an escaped quote and a reopening one. For example, it's turns into
// 'it'\''s'.
inline std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs SQL (dot-commands included) through the sqlite3 command line and returns its output.
inline std::string sqliteCli(const std::string& db, const std::string& sql)
{
    // The SQL is an argument of printf and not its format, so percent signs and backslashes in it
    // stay as they are. The added newline ends the last line, and 2>&1 puts sqlite3's error
    // messages into the returned text.
    const std::string cmd = "printf '%s\\n' " + shellQuote(sql) + " | /usr/bin/sqlite3 " + shellQuote(db) + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return "popen failed";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    // Drops the line end that sqlite3 prints, so that a caller can compare with "2" instead of
    // "2\n".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Starts args[0] without searching PATH, so it must be a path and the list must not be empty. On
// success the caller has to reap the returned process; -1 means that nothing was started.
inline pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the call. The cast only satisfies the
    // signature of posix_spawn.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The sqlite3 command line holding the database's write lock until release()
// (or destruction): it waits for more input inside an open transaction.
class SqliteLockHolder
{
public:
    // Returns before the lock is taken. sqlite3 works through its input in order, so the flag file
    // appears only after BEGIN IMMEDIATE has run; wait for that file before relying on the lock.
    explicit SqliteLockHolder(const std::string& db, const std::string& flag)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        // The child must not keep the write end of its own input, or it would never see end of
        // input and release() would wait for ever.
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::string program = "/usr/bin/sqlite3";
        std::string path = db;
        char* argv[] = {program.data(), path.data(), nullptr};
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        m_input = fds[1];
        if (rc != 0)
            throw std::runtime_error("cannot start sqlite3");
        // IMMEDIATE takes the write lock at once; a plain BEGIN would put it off until the first
        // write.
        const std::string script = "BEGIN IMMEDIATE;\n.shell touch " + flag + "\n";
        if (write(m_input, script.data(), script.size()) != static_cast<ssize_t>(script.size()))
            throw std::runtime_error("cannot write to sqlite3");
    }
    ~SqliteLockHolder() { release(); }

    void release()
    {
        if (m_input >= 0) {
            close(m_input); // end of input: the transaction is rolled back and the lock freed
            // Marks the holder as released, so the destructor does nothing after an explicit
            // release(). The wait that follows makes sure the process, and its lock with it, is
            // gone on return.
            m_input = -1;
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
};

// Polls about every 20 ms. The last call after the deadline counts a condition that came true
// during the final sleep, and a zero limit still tests once. The time spent inside done() is not
// cut short.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    // Renaming within one folder replaces the target in a single step, so a reader polling the
    // file finds the old text or the new one, not half of it.
    const std::string tmp = path + ".tmp";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it
    // before the rename.
    std::ofstream(tmp) << text;
    std::filesystem::rename(tmp, path);
}

// The Python collector from tests/peers, answering as setMode() says.
class Collector
{
public:
    Collector()
    {
        m_pid = spawn({"/usr/bin/python3", LUMARO_SOURCE_DIR "/tests/peers/analytics_collector.py", m_dir.file("")});
        const bool up = waitUntil([this] { return std::filesystem::exists(m_dir.file("port")); },
                                  std::chrono::seconds(20));
        if (m_pid < 0 || !up)
            throw std::runtime_error("collector did not start");
        std::ifstream(m_dir.file("port")) >> m_port;
    }
    ~Collector()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // "200", "500", "400" or "late <seconds> <code>".
    void setMode(const std::string& mode) { writeFile(m_dir.file("mode"), mode); }

    std::vector<nlohmann::json> requests() const
    {
        std::vector<nlohmann::json> out;
        // The log is read afresh on each call. A file that does not exist yet reads as empty text
        // and so counts as no requests.
        std::ifstream in(m_dir.file("requests.jsonl"));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The collector may be writing a record right now: only whole lines count.
        text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty())
                out.push_back(nlohmann::json::parse(line));
        return out;
    }

    // Every event of every request answered 2xx, in arrival order.
    std::vector<nlohmann::json> acceptedEvents() const
    {
        std::vector<nlohmann::json> out;
        // Integer division picks the class of the status: 200 and 204 both give 2, 500 gives 5.
        for (const auto& r : requests())
            if (r["status"].get<int>() / 100 == 2 && r.contains("events"))
                for (const auto& e : r["events"])
                    out.push_back(e);
        return out;
    }

private:
    // Destroyed after the destructor's body, so the child has been stopped before its folder is
    // deleted.
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace analytics_test
