// The signed-library cache in a temporary folder: its folder, lookups with their
// records and the shared flag, the limit's sources, the size file and its recount, the
// eviction passes, the foreign files, and the bounds of every read.
#include "SecurityTestPlayer.h"

#include "net/http/Sha256.h"
#include "net/http/security/SignedLibraryCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vello::test {
namespace {

namespace fs = std::filesystem;

using Digest = std::array<uint8_t, 32>;

Digest digestOf(uint8_t seed)
{
    Digest digest{};
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = uint8_t(seed * 31 + i);
    return digest;
}

std::string hex(const uint8_t* bytes, size_t count)
{
    static const char* const kDigits = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string nameOf(const Digest& digest) { return hex(digest.data(), 20); }

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class SignedLibraryCacheTest : public SecurityTest {
protected:
    SignedLibraryCacheTest()
        : m_root(fs::temp_directory_path() / ("tarmo-cache-" + std::to_string(std::random_device()())))
        , m_cache(player())
    {
        fs::create_directories(m_root);
        player().m_storageDirectory = m_root.string();
        EXPECT_TRUE(m_cache.open(SignedLibraryCache::kFolderName));
        m_dir = m_cache.directory();
    }
    ~SignedLibraryCacheTest() override { fs::remove_all(m_root); }

    // A library of `size` bytes with its record: last used at `lastUse`, shared or not.
    void library(const Digest& digest, size_t size, double lastUse = 0, bool shared = false)
    {
        write(m_dir / (nameOf(digest) + ".swz"), std::string(size, 'L'));
        SignedLibraryCache::Record record;
        record.shared = shared;
        record.lastUse = lastUse;
        record.useCount = 1;
        record.libraryDigest = hex(digest.data(), digest.size());
        write(m_dir / (nameOf(digest) + ".heu"), SignedLibraryCache::formatRecord(record));
    }
    SignedLibraryCache::Record recordOf(const Digest& digest)
    {
        return SignedLibraryCache::parseRecord(contents(m_dir / (nameOf(digest) + ".heu")));
    }
    bool cached(const Digest& digest) { return fs::exists(m_dir / (nameOf(digest) + ".swz")); }

    fs::path m_root;
    SignedLibraryCache m_cache;
    fs::path m_dir;
};

TEST_F(SignedLibraryCacheTest, TheFolderIsEightLettersOfTheAlphabetAndIsTakenAgain)
{
    const fs::path folder = m_dir.parent_path();
    const std::string name = folder.filename().string();
    ASSERT_EQ(name.size(), 8u);
    for (const char c : name)
        EXPECT_NE(SignedLibraryCache::kFolderAlphabet.find(c), std::string_view::npos) << name;
    EXPECT_EQ(folder.parent_path(), m_root / "AssetCache");
    fs::create_directory(m_root / "AssetCache" / "SEVEN77");
    SignedLibraryCache again(player());
    ASSERT_TRUE(again.open(SignedLibraryCache::kFolderName));
    EXPECT_EQ(fs::path(again.directory()), m_dir) << "the 8-character folder, not the 7-character one";

    player().m_storageDirectory.clear();
    SignedLibraryCache none(player());
    EXPECT_FALSE(none.open(SignedLibraryCache::kFolderName));
    EXPECT_EQ(none.lookup(digestOf(1), "http://127.0.0.1/a.swf"), "") << "an unusable cache misses";
}

TEST_F(SignedLibraryCacheTest, ASecondUrlMarksTheLibrarySharedForGood)
{
    const Digest digest = digestOf(1);
    EXPECT_EQ(m_cache.lookup(digest, "http://127.0.0.1/a.swf"), "") << "no file yet";
    write(m_dir / (nameOf(digest) + ".swz"), "library");
    struct Row {
        const char* url;
        bool shared;
        int32_t uses;
    };
    const Row rows[] = {
        {"http://127.0.0.1/a.swf", false, 1},
        {"http://127.0.0.1/a.swf", false, 2},
        {"http://127.0.0.1/b.swf", true, 3},
        {"http://127.0.0.1/a.swf", true, 4},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(m_cache.lookup(digest, row.url), (m_dir / (nameOf(digest) + ".swz")).string()) << row.uses;
        const SignedLibraryCache::Record record = recordOf(digest);
        EXPECT_EQ(record.shared, row.shared) << row.uses;
        EXPECT_EQ(record.useCount, row.uses);
        EXPECT_EQ(record.libraryDigest, hex(digest.data(), digest.size()));
        uint8_t urlDigest[32];
        sha256Digest(reinterpret_cast<const uint8_t*>(row.url), std::strlen(row.url), urlDigest);
        EXPECT_EQ(record.urlDigest, hex(urlDigest, 32)) << row.uses;
        EXPECT_GT(record.lastUse, 0);
    }
}

TEST_F(SignedLibraryCacheTest, TheLimitComesFromCodeTheAdministratorTheSettingOrTheDefault)
{
    struct Row {
        const char* name;
        bool localFilesDisabled;
        int32_t override, administrator, setting;
        int64_t limit;
    };
    const Row rows[] = {
        {"local files disabled", true, 5000, 3, 7, 0},
        {"set by code", false, 5000, 3, 7, 5000},
        {"the administrator's megabytes", false, -1, 3, 7, 3 * 1048576},
        {"the setting's kilobytes", false, -1, -1, 7, 7 * 1024},
        {"nothing set", false, -1, -1, -1, 20971520},
    };
    for (const Row& row : rows) {
        player().m_localFilesDisabled = row.localFilesDisabled;
        m_cache.setLimitOverride(row.override);
        player().m_administratorCacheSize = row.administrator;
        player().m_cacheSizeSetting = row.setting;
        EXPECT_EQ(m_cache.getLimit(), row.limit) << row.name;
    }
    // A zero limit turns every lookup into a miss.
    library(digestOf(2), 10);
    for (const bool disabled : {true, false}) {
        player().m_localFilesDisabled = disabled;
        m_cache.setLimitOverride(disabled ? 5000 : 0);
        EXPECT_EQ(m_cache.lookup(digestOf(2), "http://127.0.0.1/a.swf"), "") << disabled;
    }
}

TEST_F(SignedLibraryCacheTest, TheSizeFileAnswersAndIsRecountedWhenMissing)
{
    library(digestOf(1), 1);
    library(digestOf(2), 5000);
    write(m_dir / "cacheSize.txt", "12288");
    EXPECT_EQ(m_cache.getTotalSize(), 12288) << "no scan";
    fs::remove(m_dir / "cacheSize.txt");
    EXPECT_EQ(m_cache.getTotalSize(), (0 + 2) * 4096 + (1 + 2) * 4096);
    EXPECT_EQ(contents(m_dir / "cacheSize.txt"), "20480");
    EXPECT_EQ(m_cache.addToTotalSize(-480), 20000);
    // Reads stop at their bounds: 10 bytes when the total is read.
    write(m_dir / "cacheSize.txt", "1234567890123");
    EXPECT_EQ(m_cache.getTotalSize(), 1234567890);
}

TEST_F(SignedLibraryCacheTest, EvictionFreesOldestUnsharedFirstDownToSixTenthsOfTheLimit)
{
    // Six entries of 507,904 bytes each (3 MB in all) against a 1 MB limit: 2.4 MB to free.
    // The oldest is shared, so the five unshared ones go and it stays.
    for (uint8_t i = 1; i <= 6; ++i)
        library(digestOf(i), 500000, 1000.0 * i, i == 1);
    m_cache.setLimitOverride(1048576);
    EXPECT_EQ(m_cache.enforceLimit(), 507904);
    EXPECT_TRUE(cached(digestOf(1)));
    for (uint8_t i = 2; i <= 6; ++i)
        EXPECT_FALSE(cached(digestOf(i))) << int(i);

    // All shared: the unshared pass frees nothing, the foreign files go, then the oldest
    // entries of all until 2.4 MB are freed. A folder in the cache is left alone.
    for (uint8_t i = 1; i <= 6; ++i)
        library(digestOf(i), 500000, 1000.0 * (7 - i), true);
    write(m_dir / "abcdef", "six");
    fs::create_directory(m_dir / "keptfolder");
    fs::remove(m_dir / "cacheSize.txt");
    EXPECT_EQ(m_cache.enforceLimit(), 507904);
    EXPECT_FALSE(fs::exists(m_dir / "abcdef")) << "a six-letter file is foreign";
    EXPECT_TRUE(fs::exists(m_dir / "keptfolder"));
    EXPECT_TRUE(cached(digestOf(1))) << "the newest stays";
    for (uint8_t i = 2; i <= 6; ++i)
        EXPECT_FALSE(cached(digestOf(i))) << int(i);
}

TEST_F(SignedLibraryCacheTest, ARecordNamingAPathOutsideTheFolderRemovesNothing)
{
    // A 40-character name that climbs from the cache's folder up to a file in the storage.
    write(m_root / "victim.swz", "keep");
    const std::string name = "../../" + std::string(28, '/') + "victim";
    ASSERT_TRUE(fs::exists(m_dir / (name + ".swz")));
    SignedLibraryCache::Record record;
    record.lastUse = 1;
    record.libraryDigest = name + std::string(24, 'A');
    write(m_dir / (std::string(40, 'C') + ".heu"), SignedLibraryCache::formatRecord(record));
    library(digestOf(1), 500000, 2);
    m_cache.setLimitOverride(4096);
    m_cache.enforceLimit();
    EXPECT_TRUE(fs::exists(m_root / "victim.swz"));
    EXPECT_FALSE(cached(digestOf(1)));
}

TEST_F(SignedLibraryCacheTest, RecordsAreReadToTheirBound)
{
    SignedLibraryCache::Record record;
    record.shared = true;
    record.lastUse = 1735560000000.0;
    record.useCount = 12;
    record.libraryDigest = std::string(64, 'A');
    record.urlDigest = std::string(64, 'B');
    const std::string text = SignedLibraryCache::formatRecord(record);
    EXPECT_LE(text.size(), SignedLibraryCache::kRecordBound) << "a whole record fits its bound";
    const SignedLibraryCache::Record read = SignedLibraryCache::parseRecord(text);
    EXPECT_TRUE(read.shared);
    EXPECT_EQ(read.lastUse, 1735560000000.0);
    EXPECT_EQ(read.useCount, 12);
    EXPECT_EQ(read.urlDigest, record.urlDigest);

    const Digest digest = digestOf(3);
    write(m_dir / (nameOf(digest) + ".swz"), "x");
    write(m_dir / (nameOf(digest) + ".heu"), text + std::string(1000, '9'));
    EXPECT_FALSE(m_cache.lookup(digest, "http://127.0.0.1/a.swf").empty());
    EXPECT_EQ(recordOf(digest).useCount, 13) << "an over-long record is read to its bound";

    // A damaged record's time past 64 bits and a count at its top are written back within them.
    using namespace std::string_literals;
    write(m_dir / (nameOf(digest) + ".heu"), "0\0"s + "99999999999999999999\0"s + "2147483647\0"s + std::string(64, 'A'));
    EXPECT_FALSE(m_cache.lookup(digest, "http://127.0.0.1/a.swf").empty());
    EXPECT_EQ(recordOf(digest).useCount, 2147483647);
    record.lastUse = 1e300;
    EXPECT_EQ(SignedLibraryCache::parseRecord(SignedLibraryCache::formatRecord(record)).lastUse, 9.2e18);
}

} // namespace
} // namespace vello::test
