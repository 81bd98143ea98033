// The media server peer (tests/peers/media_server.py) on the avahi rig's peer
// side, serving a folder as "media.test" over http and https with
// certificates made here and trusted through SSL_CERT_FILE. Set up before the
// PelorusApi that the fetches use: its TLS context reads the trust store once.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/libs/airplay/airplay_test_support.h"

namespace airplaytest {

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes `folder`/`name` with ffmpeg from `arguments`; false when ffmpeg failed.
inline bool MakeMedia(const std::string& folder, const std::string& arguments, const std::string& name)
{
    int status = -1;
    RunCommand("ffmpeg -nostdin -v error -y " + arguments + " '" + folder + "/" + name + "' 2>&1", &status);
    return status == 0;
}

class MediaServerPeer {
public:
    // Certificates for "media.test" and "other.test" into `dir`, both trusted.
    // False when openssl failed.
    bool MakeCertificates(const std::string& folder)
    {
        dir = folder;
        int status = -1;
        for (const char* name : {"media.test", "other.test"}) {
            RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + std::string(name)
                           + " -addext subjectAltName=DNS:" + name + " -keyout " + dir + "/" + name + ".key -out "
                           + dir + "/" + name + ".pem 2>/dev/null",
                       &status);
            if (status != 0)
                return false;
        }
        RunCommand("cat " + dir + "/media.test.pem " + dir + "/other.test.pem > " + dir + "/trusted.pem", &status);
        ::setenv("SSL_CERT_FILE", (dir + "/trusted.pem").c_str(), 1);
        return status == 0;
    }

    // Serves `root` from the peer side; false when its ports did not appear.
    bool Start(const std::string& root)
    {
        const std::string pid =
            RunCommand("\"$LUMARO_PEER\" /usr/bin/python3 " LUMARO_SOURCE_DIR "/tests/peers/media_server.py " + dir
                       + " " + root + " media.test " + dir + "/media.test.pem " + dir + "/media.test.key " + dir
                       + "/other.test.pem " + dir + "/other.test.key > " + dir + "/server.log 2>&1 & echo $!");
        pid_ = std::atoi(pid.c_str());
        for (int i = 0; i < 200 && ReadWholeFile(dir + "/ports").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::istringstream ports(ReadWholeFile(dir + "/ports"));
        for (std::string kv; ports >> kv;)
            port[kv.substr(0, kv.find('='))] = std::atoi(kv.substr(kv.find('=') + 1).c_str());
        return port.size() == 4;
    }

    void Stop()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        pid_ = -1;
    }

    // A URL on the port of `kind` (http, https, othername, tlsclose).
    std::string Url(const std::string& kind, const std::string& path)
    {
        return (kind == "http" ? "http" : "https") + std::string("://media.test:") + std::to_string(port[kind]) + path;
    }

    // Connections the server accepted on the port of `kind`.
    int Connections(const std::string& kind) const
    {
        std::istringstream lines(ReadWholeFile(dir + "/connections"));
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line == kind;
        return n;
    }

    std::string dir;
    std::map<std::string, int> port;

private:
    int pid_ = -1;
};

// A folder of its own served by the peer for a benchmark run by hand under
// the rig: `fill` writes the media into it (false: not ready); the folder is
// removed at the end.
struct ServedFolder {
    ServedFolder(const char* pattern, const std::function<bool(const std::string& dir)>& fill)
    {
        std::string name = pattern;
        if (!::mkdtemp(name.data()) || !std::getenv("LUMARO_PEER"))
            return;
        dir = name;
        if (!fill(dir) || !server.MakeCertificates(dir))
            return;
        api = std::make_unique<orvanti::pelorus::sdk::PelorusApi>();
        ready = server.Start(dir);
    }
    ~ServedFolder()
    {
        server.Stop();
        api.reset();
        if (!dir.empty())
            RunCommand("rm -rf '" + dir + "'");
    }

    MediaServerPeer server;
    std::string dir;
    std::unique_ptr<orvanti::pelorus::sdk::PelorusApi> api;
    bool ready = false;
};

} // namespace airplaytest
