// The vocabulary header is the one place where protocol words are spelled:
// subjects nowhere else in the signalling, meeting, services and XMPP code,
// keys nowhere else in the signalling and meeting code.
#include "vocabularyfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

const std::string kSourceDir = LUMARO_SOURCE_DIR;
const std::string kHeader = kSourceDir + "/signaling/signalingvocabulary.h";

// The set drops repeated words, so a caller looking for duplicates has to compare its size with
// the number of entries.
std::set<std::string> wordsOf(const std::vector<VocabularyWord>& words, const std::string& group)
{
    std::set<std::string> out;
    for (const VocabularyWord& w : words)
        if (w.group == group)
            out.insert(w.word);
    return out;
}

// A file that cannot be opened gives an empty string, not an error, so callers must check that
// they got something.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "file:line: "word"" for every literal of the folders that is one of the words.
std::vector<std::string> inlineCopies(const std::vector<std::string>& folders, const std::set<std::string>& words)
{
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        const fs::path root = fs::path(kSourceDir) / folder;
        // A folder that does not exist is skipped silently, so a renamed folder drops out of the
        // check until its name is updated in the calling test.
        if (!fs::exists(root))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const fs::path& p = entry.path();
            const std::string ext = p.extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".hpp" && ext != ".cc"))
                continue;
            // The header itself has to contain the words. The paths are compared as files, so a
            // different spelling of the same path still matches.
            if (fs::equivalent(p, kHeader))
                continue;
            // The whole literal must equal a word: "call-up" is reported, but a longer text that
            // merely contains it is not.
            for (const SourceLiteral& lit : stringLiterals(readFile(p)))
                if (words.count(lit.text))
                    found.push_back(fs::relative(p, kSourceDir).string() + ":" + std::to_string(lit.line) + ": \""
                                    + lit.text + "\"");
        }
    }
    return found;
}

std::string listing(const std::vector<std::string>& found)
{
    std::string all;
    for (const std::string& f : found)
        all += "  " + f + "\n";
    return all;
}

} // namespace

// Checks the header itself: every entry lies in a group, no name is defined twice within its
// group, and no two subjects share a spelling.
TEST(SignalingVocabulary, HeaderHoldsEveryWordOnceWithItsPartnerSpellings)
{
    const std::vector<VocabularyWord> words = readVocabulary(kHeader);
    ASSERT_FALSE(words.empty()) << kHeader;

    std::map<std::string, std::string> nameToWord;
    for (const VocabularyWord& w : words) {
        ASSERT_FALSE(w.group.empty()) << w.name << " is outside Subject, Key and Value";
        // The group is part of the map key, so Subject and Key may use the same name. A second
        // emplace with an equal key inserts nothing and returns false, which exposes the
        // duplicate.
        const auto [it, inserted] = nameToWord.emplace(w.group + "::" + w.name, w.word);
        EXPECT_TRUE(inserted) << w.group << "::" << w.name << " is defined twice";
    }
    const std::set<std::string> subjects = wordsOf(words, "Subject");
    const std::set<std::string> keys = wordsOf(words, "Key");
    size_t subjectCount = 0;
    for (const VocabularyWord& w : words)
        subjectCount += w.group == "Subject";
    // The set keeps one copy of each spelling, so two constants with the same word make it smaller
    // than the count.
    EXPECT_EQ(subjects.size(), subjectCount) << "a subject is spelled twice";

    // Words whose odd spelling the clients and the cloud rely on.
    for (const char* s : {"share_File", "request_File", "file_Refused", "file_downloaded", "connected_to_marquel",
                          "drawing_cleared", "UpdateCommand", "rebootCommand", "share-file-cancel"})
        EXPECT_TRUE(subjects.count(s)) << s;
    for (const char* k : {"inmediate", "presentation", "meeting-unique-id", "teacher-credentials", "deviceOS"})
        EXPECT_TRUE(keys.count(k)) << k;
    // Spelled the same as subject and as key.
    EXPECT_TRUE(subjects.count("presentation"));
    EXPECT_TRUE(subjects.count("mediaList") && keys.count("mediaList"));
}

// The scans below are only as good as stringLiterals(), so this pins down what it must skip and
// what it must find.
TEST(SignalingVocabulary, LiteralScannerFindsCodeLiteralsOnly)
{
    struct Case
    {
        const char* source;
        std::vector<std::string> literals;
    };
    // The harder cases are a quote inside a character literal and the digit separator in 1'000,
    // neither of which may open a string. Include paths are left out, and escapes stay as written,
    // so the backslash in the last case is kept.
    const Case cases[] = {
        {"send({{\"subject\", \"call-up\"}});", {"subject", "call-up"}},
        {"// \"call-up\" in a comment\nx = 1;", {}},
        {"/* \"call-up\"\n spans */ y(\"hang-up\");", {"hang-up"}},
        {"#include \"signaling/connect\"\nz(\"connect\");", {"connect"}},
        {"char q = '\"'; w(\"to\");", {"to"}},
        {"int n = 1'000; v(\"from\");", {"from"}},
        {"f(R\"(raw \"x\")\");", {"raw \"x\""}},
        {"f(\"esc\\\"aped\");", {"esc\\\"aped"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const SourceLiteral& l : stringLiterals(c.source))
            got.push_back(l.text);
        EXPECT_EQ(got, c.literals) << c.source;
    }
    const std::vector<SourceLiteral> lits = stringLiterals("a\n/* b\n c */\nd(\"x\");");
    ASSERT_EQ(lits.size(), 1u);
    EXPECT_EQ(lits[0].line, 4);
}

TEST(SignalingVocabulary, NoSubjectSpelledOutsideTheHeader)
{
    const std::set<std::string> subjects = wordsOf(readVocabulary(kHeader), "Subject");
    // Without any subjects the scan would find nothing and the test would pass without checking
    // anything.
    ASSERT_FALSE(subjects.empty());
    const std::vector<std::string> found = inlineCopies({"signaling", "meeting", "services", "xmpp"}, subjects);
    EXPECT_TRUE(found.empty()) << "use the vocabulary constants instead of:\n" << listing(found);
}

TEST(SignalingVocabulary, NoKeySpelledOutsideTheHeader)
{
    const std::set<std::string> keys = wordsOf(readVocabulary(kHeader), "Key");
    ASSERT_FALSE(keys.empty());
    // Covers fewer folders than the subject test, so a key spelled out under services or xmpp is
    // not reported.
    const std::vector<std::string> found = inlineCopies({"signaling", "meeting"}, keys);
    EXPECT_TRUE(found.empty()) << "use the vocabulary constants instead of:\n" << listing(found);
}
