// The suite-wide setup of the HLS playback tests: a temporary directory
// whose root/ the media server peer serves, and the receiver API, made after
// the server's certificates so its TLS context trusts them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "libs/airplay/public/PelorusApi.h"
#include "tests/libs/airplay/urlplayback/media_server_peer.h"

namespace airplaytest {

// Suite is the deriving fixture, so each suite has statics of its own.
template <typename Suite> class MediaServerSuite : public testing::Test {
protected:
    // Makes the directory from mkdtemp's `pattern`, root/ with `folders`,
    // the certificates and the API; the caller fills root/ and starts the server.
    static void Prepare(std::string pattern, std::initializer_list<const char*> folders)
    {
        ASSERT_NE(std::getenv("LUMARO_PEER"), nullptr) << "runs under the avahi rig";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        root = dir + "/root";
        std::string mkdir = "mkdir -p";
        for (const char* folder : folders)
            mkdir += " " + root + "/" + folder;
        int status = -1;
        RunCommand(mkdir, &status);
        ASSERT_TRUE(server.MakeCertificates(dir));
        api = new orvanti::pelorus::sdk::PelorusApi();
    }

    static void TearDownTestSuite()
    {
        server.Stop();
        delete api;
        api = nullptr;
        RunCommand("rm -rf '" + dir + "'");
    }

    static inline std::string dir;
    static inline std::string root;
    static inline MediaServerPeer server;
    static inline orvanti::pelorus::sdk::PelorusApi* api = nullptr;
};

} // namespace airplaytest
