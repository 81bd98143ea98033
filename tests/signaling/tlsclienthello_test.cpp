// The ClientHello check on hellos that openssl itself sent (the fuzz corpus)
// and on edited copies of them.
#include "signaling/tlsclienthello.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using nuvel::ClientHelloVerdict;
using nuvel::inspectClientHello;

namespace {

std::vector<unsigned char> hello(const std::string& name)
{
    std::ifstream in(std::string(LUMARO_SOURCE_DIR) + "/tests/fuzz/signaling/clienthello_corpus/" + name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ClientHelloVerdict judge(const std::vector<unsigned char>& bytes, size_t size = size_t(-1))
{
    return inspectClientHello(bytes.data(), std::min(size, bytes.size()));
}

} // namespace

TEST(TlsClientHello, OldVersionsRefusedNewOnesAccepted)
{
    const struct
    {
        const char* file;
        ClientHelloVerdict verdict;
    } cases[] = {{"tls1.bin", ClientHelloVerdict::RefuseVersion},
                 {"tls1_1.bin", ClientHelloVerdict::RefuseVersion},
                 {"tls1_2.bin", ClientHelloVerdict::Accept},
                 {"tls1_3.bin", ClientHelloVerdict::Accept}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> bytes = hello(c.file);
        ASSERT_GT(bytes.size(), 50u) << c.file;
        EXPECT_EQ(judge(bytes), c.verdict) << c.file;
        // Until the whole hello is there, nothing is decided.
        for (size_t size : {size_t(0), size_t(4), size_t(9), bytes.size() - 1})
            EXPECT_EQ(judge(bytes, size), ClientHelloVerdict::NeedMore) << c.file << " " << size;
    }
}

TEST(TlsClientHello, AnythingElseIsLeftToTheTlsLibrary)
{
    std::vector<unsigned char> http {'G', 'E', 'T', ' ', '/', ' ', 'H'};
    EXPECT_EQ(judge(http), ClientHelloVerdict::Accept);

    // A hello whose record claims less than its handshake (fragmented) is not judged here.
    std::vector<unsigned char> fragmented = hello("tls1_1.bin");
    fragmented[4] = 10;
    EXPECT_EQ(judge(fragmented), ClientHelloVerdict::Accept);

    // A hello whose inner lengths overrun it is malformed: the TLS library refuses it.
    std::vector<unsigned char> broken = hello("tls1_1.bin");
    broken[5 + 4 + 2 + 32] = 0xff; // session id length
    EXPECT_EQ(judge(broken), ClientHelloVerdict::Accept);
}
