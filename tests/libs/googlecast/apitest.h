// The Cast receiver brought up for each test on a state directory of its
// own, with the host double the test hands it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "libs/googlecast/public/RembrelApi.h"
#include "tests/support/runcommand.h"

namespace casttest {

template <typename Host> class CastApiTest : public ::testing::Test {
protected:
    // `tempName` names the per-test directory under /tmp.
    explicit CastApiTest(std::string tempName) : tempName_(std::move(tempName)) {}

    void SetUp() override
    {
        std::string path = "/tmp/" + tempName_ + "-XXXXXX";
        ASSERT_NE(::mkdtemp(path.data()), nullptr);
        base = path;
        ::setenv("REMBREL_STATE_DIR", (base + "/state").c_str(), 1);
        ASSERT_EQ(api->Init(&host, "Room"), 0);
    }
    void TearDown() override
    {
        api.reset();
        lumaro_test::RunCommand("rm -rf '" + base + "'");
    }

    std::string base;
    Host host;
    std::unique_ptr<orvanti::rembrel::sdk::RembrelApi> api = std::make_unique<orvanti::rembrel::sdk::RembrelApi>();

private:
    std::string tempName_;
};

} // namespace casttest
