/*
 * Checks that DataProtector seals strings under a key file it creates when first needed, and that
 * another protector with the same file can open them. Each test works in its own temporary folder,
 * so the key is absent at the start. From there the tests vary the input: clear text without the
 * marker, altered or shortened values, a different or absent key, and a key file of the wrong
 * size.
 */
#include "platform/dataprotector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

using platform::DataProtector;
namespace fs = std::filesystem;

namespace {

class DataProtectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "dataprotector.XXXXXX").string();
        // mkdtemp() replaces the X characters in place, so it needs a writable buffer, and the
        // pattern then holds the real folder name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_keyPath = (m_dir / "machine.key").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string readKey() const
    {
        std::ifstream in(m_keyPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path m_dir;
    std::string m_keyPath;
};

TEST_F(DataProtectorTest, ProtectsUnderAPrivateMachineKey)
{
    DataProtector protector(m_keyPath);
    const std::string secret = "pr0xy-pässwörd";
    const auto first = protector.protect(secret);
    const auto second = protector.protect(secret);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(DataProtector::isProtected(*first));
    EXPECT_EQ(first->find(secret), std::string::npos);
    EXPECT_NE(*first, *second); // a fresh IV each time

    struct stat info {};
    ASSERT_EQ(::stat(m_keyPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    EXPECT_FALSE(protector.keyFileExposed());

    // Another process (a new protector) opens it with the same key file.
    DataProtector later(m_keyPath);
    EXPECT_EQ(later.unprotect(*first), secret);
    EXPECT_EQ(later.unprotect(*second), secret);
    const auto empty = later.protect(std::string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(later.unprotect(*empty), std::string());

    ::chmod(m_keyPath.c_str(), 0644);
    EXPECT_TRUE(later.keyFileExposed());
}

TEST_F(DataProtectorTest, LegacyClearTextComesBackUnchanged)
{
    DataProtector protector(m_keyPath);
    EXPECT_EQ(protector.unprotect("written-in-clear"), std::string("written-in-clear"));
    EXPECT_EQ(protector.unprotect(""), std::string());
    // Reading never creates a key.
    EXPECT_FALSE(fs::exists(m_keyPath));
}

TEST_F(DataProtectorTest, DamagedValuesAndForeignKeysDoNotOpen)
{
    DataProtector protector(m_keyPath);
    const auto stored = protector.protect("secret");
    ASSERT_TRUE(stored);

    std::string flipped = *stored;
    // The position lies inside the encoded part, behind the marker. Swapping in B for A, and A for
    // anything else, guarantees a real change.
    const size_t at = std::string(DataProtector::kMarker).size() + 20;
    flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(protector.unprotect(flipped));
    EXPECT_FALSE(protector.unprotect(stored->substr(0, stored->size() - 4)));
    EXPECT_FALSE(protector.unprotect(std::string(DataProtector::kMarker) + "!!!!"));
    EXPECT_FALSE(protector.unprotect(DataProtector::kMarker));

    DataProtector otherMachine((m_dir / "other.key").string());
    // Protecting something first creates the other key, so the refusal below comes from a wrong
    // key and not from a missing one.
    ASSERT_TRUE(otherMachine.protect("x"));
    EXPECT_FALSE(otherMachine.unprotect(*stored));
    EXPECT_FALSE(DataProtector((m_dir / "missing.key").string()).unprotect(*stored));
}

TEST_F(DataProtectorTest, ADamagedKeyFileIsNeverReplaced)
{
    {
        std::ofstream out(m_keyPath, std::ios::binary);
        out << "short";
    }
    DataProtector protector(m_keyPath);
    // Five bytes cannot be the 32-byte key. Writing a new key over them would make values sealed
    // under the old one impossible to open, so protect() fails and leaves the file as it was.
    EXPECT_FALSE(protector.protect("secret"));
    EXPECT_NE(protector.lastError().find("damaged"), std::string::npos);
    EXPECT_EQ(readKey(), "short");
}

} // namespace
