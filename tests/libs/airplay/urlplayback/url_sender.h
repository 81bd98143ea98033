// The url mode of the Python sender peer (tests/peers/airplay_sender.py) as a
// child process: JSON commands go to its standard input, its JSON result
// lines are collected by a reader thread and waited for by their content.
#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/libs/airplay/airplay_test_support.h"

namespace airplaytest {

// Runs the peer as a child process joined by two pipes. The constructor starts the child and a
// reader thread. A caller can note LineCount, Send a command and hand that number to WaitLine, so
// that only newer lines match. Not copyable, as it owns a thread and a mutex.
class UrlSender {
public:
    UrlSender(int port, const std::string& source)
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        const TestKeys keys;
        const std::string command = PeerCommand(
            "url --port " + std::to_string(port) + " --src " + source + " --linger 10 --read-key "
            + Hex(keys.readKey.data(), 16) + " --read-iv " + Hex(keys.readIv.data(), 16) + " --write-key "
            + Hex(keys.writeKey.data(), 16) + " --write-iv " + Hex(keys.writeIv.data(), 16));
        pid_ = ::fork();
        // The child gives up the parent's pipe ends; keeping in[1] would stop its own standard
        // input from ever reaching end of file. _exit leaves without running the parent's exit
        // handlers.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        // Starts last, because Read uses output_ without a lock.
        reader_ = std::thread([this] { Read(); });
    }
    ~UrlSender() { Close(); }

    void Send(const std::string& json)
    {
        const std::string line = json + "\n";
        (void)!::write(input_, line.data(), line.size());
    }

    // The first line (from index `from` on) holding every part; empty after `limit`.
    std::string WaitLine(const std::vector<std::string>& parts, std::chrono::milliseconds limit, size_t from = 0)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::string found;
        // The predicate runs before the first wait, so a line that has already arrived is found at
        // once. On a time-out found stays empty.
        changed_.wait_for(lock, limit, [&] {
            for (size_t i = from; i < lines_.size(); ++i) {
                bool all = true;
                for (const std::string& p : parts)
                    all = all && lines_[i].find(p) != std::string::npos;
                if (all) {
                    found = lines_[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Lines holding every part.
    size_t Count(const std::vector<std::string>& parts)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const std::string& line : lines_) {
            bool all = true;
            for (const std::string& p : parts)
                all = all && line.find(p) != std::string::npos;
            n += all;
        }
        return n;
    }
    size_t LineCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.size();
    }

    // Ends the peer as a sender that goes away: its sockets close.
    void Close()
    {
        // Covers a second call, such as the destructor after an explicit Close, and a constructor
        // that returned early.
        if (pid_ <= 0)
            return;
        ::close(input_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // Marks the peer as reaped, so its pid is not signalled again and its descriptors are not
        // closed twice.
        pid_ = -1;
        // The reader stops when the pipe reports end of file; output_ is closed only after that,
        // since the thread still reads from it.
        if (reader_.joinable())
            reader_.join();
        ::close(output_);
    }

private:
    void Read()
    {
        std::string partial;
        char buffer[4096];
        for (ssize_t n; (n = ::read(output_, buffer, sizeof(buffer))) > 0;) {
            partial.append(buffer, static_cast<size_t>(n));
            // One read may hold several lines or part of one: after "a\nb" the line "a" is stored
            // and "b" waits in partial for its newline.
            for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(partial.substr(0, end));
                partial.erase(0, end + 1);
                changed_.notify_all();
            }
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_. Lines are only appended, so an index stays valid.
    std::vector<std::string> lines_;
};

} // namespace airplaytest
