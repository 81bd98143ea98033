// The receiver runtime: logger format, threads, guarded list and text helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <regex>
#include <set>
#include <thread>
#include <string>

#include "libs/runtime/log.h"
#include "libs/runtime/text.h"
#include "libs/runtime/thread.h"

using namespace MF_NAMESPACE;

namespace probe {
// A member function inside a named namespace, so that the logged line has a full qualified name to
// show.
struct Speaker {
    void Say(const char* text) { MF_LOG() << text; }
};
} // namespace probe

TEST(RuntimeLogTest, LinesFollowTheLibraryFormatAndLowLevelsAreDropped)
{
    ::testing::internal::CaptureStderr();
    probe::Speaker().Say("socket creation failure, port: 7000");
    const std::string line = ::testing::internal::GetCapturedStderr();
    // The line number is matched as any digits, so edits above the call do not break the test.
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\(runtime_test:\d+\): probe::Speaker::Say: socket creation failure, port: 7000\n)")))
        << line;

    ::testing::internal::CaptureStderr();
    // The third argument is the level: 2 is printed and 1 is dropped. Directory and extension are
    // cut from the file name, a name with neither stays whole, and no function name appears when
    // the object is built this way.
    PelorusLog("C:\\src\\RzPelorusServer.cpp", 686, 2).stream() << "x";
    PelorusLog("plain", 1, 2).stream() << "y";
    PelorusLog("dir/quiet.cpp", 5, 1).stream() << "dropped";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "(RzPelorusServer:686): x\n(plain:1): y\n");

    // Return type and parameter list are both removed. A constructor has no return type, so the
    // second case starts directly with its name.
    EXPECT_EQ(QualifiedFunctionName("int orvanti::pelorus::sdk::PelorusApi::Init(PelorusInterface*, const char*)"),
              "orvanti::pelorus::sdk::PelorusApi::Init");
    EXPECT_EQ(QualifiedFunctionName("a::B::B()"), "a::B::B");
}

namespace {
struct Worker {
    std::atomic<int> runs{0};
    int limit = 0;
    char name[32] = {};
};

// Returning true asks for another run. With a limit of 5, runs one to four return true and the
// fifth, 5 < 5, returns false. The name is read on the first run, from inside the thread itself.
bool RunUntilLimit(void* arg)
{
    auto* w = static_cast<Worker*>(arg);
    if (w->runs == 0)
        pthread_getname_np(pthread_self(), w->name, sizeof(w->name));
    return ++w->runs < w->limit;
}

bool RunForever(void* arg)
{
    ++static_cast<Worker*>(arg)->runs;
    return true;
}

// The 7 differs from the 0 expected of Join below, which shows that Join reports its own status
// and not this value.
int RecordThread(void* arg)
{
    static_cast<std::atomic<int>*>(arg)->store(42);
    return 7;
}
} // namespace

TEST(RuntimeThreadTest, RunsUntilFalseOrStopAndCutsItsName)
{
    Worker w;
    w.limit = 5;
    PelorusThread t;
    t.run = &RunUntilLimit;
    t.argument = &w;
    t.name = "Orvanti Pelorus Audio Decoder Thread";
    ASSERT_TRUE(t.Start());
    t.Join();
    EXPECT_EQ(w.runs.load(), 5);
    // Linux allows 15 characters and a terminator for a thread name. The first word is dropped and
    // the rest is cut to those 15.
    EXPECT_STREQ(w.name, "Pelorus Audio D");

    Worker forever;
    PelorusThread s;
    s.run = &RunForever;
    s.argument = &forever;
    ASSERT_TRUE(s.Start());
    // Stopping before the function has repeated would prove nothing, so three runs are awaited.
    // More may follow before the stop is noticed, hence the check for at least three.
    while (forever.runs.load() < 3)
        std::this_thread::yield();
    s.stop = true;
    s.Join();
    EXPECT_GE(forever.runs.load(), 3);

    std::atomic<int> seen{0};
    ThreadHandle* h = ThreadHandle::Create(&RecordThread, &seen);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ThreadHandle::Join(h), 0);
    EXPECT_EQ(ThreadHandle::Join(h), 0); // already ended
    EXPECT_EQ(seen.load(), 42);
    EXPECT_EQ(ThreadHandle::Free(h), 0);
}

TEST(RuntimeThreadTest, GuardedPtrList)
{
    GuardedPtrList list;
    int a = 0, b = 0;
    {
        // The entries may be touched only with the list's mutex held. The block releases it before
        // the calls below, since a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(list.Mutex());
        list.EntriesLocked() = {&a, &b, &a};
    }
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.At(1), &b);
    EXPECT_EQ(list.At(3), nullptr);
    // Only the first match goes: {a, b, a} becomes {b, a}.
    EXPECT_EQ(list.Remove(&a), 0);
    EXPECT_EQ(list.At(0), &b);
    EXPECT_EQ(list.At(1), &a);
    EXPECT_EQ(list.Remove(&b), 0);
    EXPECT_EQ(list.Remove(&b), -1);
    EXPECT_EQ(list.Size(), 1u);
}

TEST(RuntimeTextTest, ReadLine)
{
    // The cases fix the edges: the blank CRLF line between a and b is not reported, a lone newline
    // gives one empty line, NUL bytes are skipped, an unterminated last line still counts, and a
    // line longer than 2045 characters continues in the next result.
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\n\r\nb", {"a", "b"}},
        {"\n", {""}},
        {"one\ntwo\n", {"one", "two"}},
        {std::string("n\0u\0l\r\n", 8), {"nul"}},
        {"", {}},
        {"\r", {}},
        {std::string(2045, 'x') + "yz\n", {std::string(2045, 'x'), "yz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        // The last field is the index of the final byte, not the size, so empty text gives -1.
        LineSource src{c.text.data(), 0, static_cast<int>(c.text.size()) - 1};
        char line[kReadLineCapacity];
        std::vector<std::string> got;
        while (ReadLine(&src, line))
            got.emplace_back(line);
        EXPECT_EQ(got, c.lines);
    }
}

TEST(RuntimeTextTest, SplitFindAndEncode)
{
    // A piece counts only when a separator follows it, so the trailing "c" is left out and text
    // without a separator gives nothing.
    EXPECT_EQ(SplitString("a,b,,c", ","), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_TRUE(SplitString("abc", ",").empty());
    EXPECT_EQ(SplitString("k: v\r\nx: y\r\n", "\r\n"), (std::vector<std::string>{"k: v", "x: y"}));

    const char* request = "CSeq: 3\r\nContent-Length: 42\r\n\r\n";
    int length = 0;
    // The 1 skips the space after the colon. The result points into the request and is not
    // terminated there, so it must be read with the returned length.
    const char* v = FindHeaderValue(request, "Content-Length:", 1, &length, "\r\n");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v, static_cast<size_t>(length)), "42");
    v = FindHeaderValue("Name: tail", "Name:", 1, &length, "\r\n");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "tail");
    // Without a closing delimiter the length is negative and the value runs to the end of the
    // string.
    EXPECT_LT(length, 0);
    EXPECT_EQ(FindHeaderValue(request, "Missing", 0, &length, "\r\n"), nullptr);
    // Skipping 5 characters would pass the end of the text, so nothing is found.
    EXPECT_EQ(FindHeaderValue("Key", "Key", 5, &length, "\r\n"), nullptr);

    char out[600];
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(Base64Encode(hello, 5, out), 8);
    EXPECT_EQ(std::string(out, 8), "aGVsbG8=");
    std::vector<uint8_t> big(400, 0xAB);
    // 384 bytes give 384 / 3 * 4 = 512 characters, the most accepted. One byte more would need
    // 516, which still fits this array, so the limit is the encoder's own.
    EXPECT_EQ(Base64Encode(big.data(), 384, out), 512);
    EXPECT_LE(Base64Encode(big.data(), 385, out), 0);
}

TEST(RuntimeTextTest, SessionUuidsAreCodesOfHexDigits)
{
    std::set<std::string> seen;
    // 16 pairs and 4 dashes make the 36 characters.
    const std::regex layout("([36][0-9a-f]){4}-([36][0-9a-f]){2}-([36][0-9a-f]){2}-([36][0-9a-f]){2}-([36][0-9a-f]){6}");
    for (int i = 0; i < 50; ++i) {
        const std::string id = GenerateSessionUuid();
        ASSERT_EQ(id.size(), 36u);
        ASSERT_TRUE(std::regex_match(id, layout)) << id;
        for (size_t p = 0; p + 1 < id.size(); p += 2) {
            if (id[p] == '-')
                ++p;
            // Each pair is the ASCII code of a hex digit, such as 61 for 'a'. The pattern alone
            // would also accept 3f or 60, which this range check rules out.
            const int code = std::stoi(id.substr(p, 2), nullptr, 16);
            EXPECT_TRUE((code >= 0x30 && code <= 0x39) || (code >= 0x61 && code <= 0x66)) << id;
        }
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}
