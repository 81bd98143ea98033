// The program as shipped, but pairing with the test senders: the AirPlay
// library's key exchange is replaced before main runs, while no server exists.
#include "tests/libs/airplay/airplay_test_support.h"
#include "tests/support/gldriver.h"

namespace {

const bool g_testKeysInstalled = [] {
    orvanti::pelorus::sdk::SetKeyExchange(std::make_unique<airplaytest::TestKeyExchange>(airplaytest::TestKeys()));
    return true;
}();

// Mesa keeps some allocations in the driver's own globals for the whole run;
// unloaded at exit, they would reach the leak check from a module it cannot name.
const bool g_glDriverKept = [] {
    testing_tools::keepGlDriverMapped();
    return true;
}();

} // namespace
