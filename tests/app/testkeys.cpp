// The program as shipped, but pairing with the test senders: the AirPlay
// library's key exchange is replaced before main runs, while no server exists.
#include "tests/libs/airplay/airplay_test_support.h"

namespace {

const bool g_testKeysInstalled = [] {
    orvanti::pelorus::sdk::SetKeyExchange(std::make_unique<airplaytest::TestKeyExchange>(airplaytest::TestKeys()));
    return true;
}();

} // namespace
