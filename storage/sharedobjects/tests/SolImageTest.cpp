// The shared-object image: what a flush writes, and what a load accepts of stored files.
#include "storage/sharedobjects/tests/SharedObjectFixture.h"

#include "storage/sharedobjects/SolImage.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

using test::SharedObjectFixture;

// The file of "so" for the running content.
constexpr const char* kRelative = "/home.example/main.swf/so.sol";

// An image built byte by byte: the first tag in either form, a version, a name and a
// body of AMF0 records "count" = 7 and "word" = "hi".
std::vector<uint8_t> storedImage(const char* objectName, uint16_t version, bool shortTag, uint32_t headerWord = 0)
{
    QKDataParser body;
    body.putDWord(solimage::kMagic);
    body.putWord(version);
    if (version == 4)
        body.putDWord(headerWord);
    body.putString(objectName, QKDataParser::kShortString);
    body.putDWord(0);
    body.putString("count", QKDataParser::kShortString);
    body.putByte(0);
    body.putQWord(0x401C000000000000); // 7.0
    body.putByte(0);
    body.putString("word", QKDataParser::kShortString);
    body.putByte(2);
    body.putString("hi", QKDataParser::kShortString);
    body.putByte(0);
    QKDataParser image;
    const int32_t length = body.position();
    if (shortTag) {
        image.putWord(uint16_t(solimage::kImageTag << 6 | length));
    } else {
        image.putWord(uint16_t(solimage::kImageTag << 6 | QKDataParser::kLongTagMark));
        image.putDWord(uint32_t(length));
    }
    image.putBytes(body.buffer(), length);
    return std::vector<uint8_t>(image.buffer(), image.buffer() + image.position());
}

class SolImageTest : public SharedObjectFixture {};

TEST_F(SolImageTest, EmptyObjectIsAWholeImageOfSizeZeroAndItsFlushDeletesTheFile)
{
    ScriptObject* const so = getLocal("so");
    ASSERT_TRUE(so);
    QKDataParser image;
    bool empty = false;
    const int32_t length = native(so)->writeSolHeader(image, empty);
    EXPECT_TRUE(empty);
    // Tag header 6, magic 4, version 2, header word 4, name 2 + 2, body word 4.
    EXPECT_EQ(length, 24);
    EXPECT_EQ(run(sharedobjectop::kGetSize, {}, so).intValue(), 0);

    set(data(so), "a", number(1));
    EXPECT_GT(run(sharedobjectop::kGetSize, {}, so).intValue(), 24);
    ASSERT_TRUE(flush(so));
    ASSERT_TRUE(exists(secondRoot() + kRelative));
    data(so)->deleteMember(name("a"));
    EXPECT_TRUE(flush(so));
    EXPECT_FALSE(exists(secondRoot() + kRelative));
    EXPECT_FALSE(exists(secondRoot() + "/home.example/main.swf/so.sxx"));
}

TEST_F(SolImageTest, StoredFilesLoadByTheirContainer)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    std::vector<uint8_t> trailing = storedImage("so", 4, false);
    for (const uint8_t junk : {0x00, 0x55, 0xFF, 0x13})
        trailing.push_back(junk);
    std::vector<uint8_t> truncated = storedImage("so", 4, false);
    truncated.resize(truncated.size() - 3);
    std::vector<uint8_t> badMagic = storedImage("so", 4, false);
    badMagic[6] = 'X';
    const Case cases[] = {
        {"long first tag", storedImage("so", 4, false), true},
        {"short first tag", storedImage("so", 4, true), true},
        {"version 3, no header word", storedImage("so", 3, false), true},
        {"version 2, no header word", storedImage("so", 2, false), true},
        {"name in other letter case", storedImage("SO", 4, false), true},
        {"bytes after tag 2", trailing, true},
        {"version 5", storedImage("so", 5, false), false},
        {"version 1", storedImage("so", 1, false), false},
        {"other name", storedImage("other", 4, false), false},
        {"tag 2 longer than the file", truncated, false},
        {"wrong magic", badMagic, false},
    };
    for (const Case& c : cases) {
        writeFile(secondRoot() + kRelative, c.bytes);
        ScriptObject* const so = getLocal("so");
        ASSERT_TRUE(so) << c.name;
        EXPECT_EQ(member(data(so), "count"), c.loads ? "7" : "(none)") << c.name;
        EXPECT_EQ(member(data(so), "word"), c.loads ? "hi" : "(none)") << c.name;
        forget(so);
        std::filesystem::remove(secondRoot() + kRelative);
    }
}

TEST_F(SolImageTest, OlderVersionsAndOtherLetterCaseWriteBackAsVersionFourUnderTheObjectsName)
{
    for (const uint16_t version : {2, 3}) {
        writeFile(secondRoot() + kRelative, storedImage("SO", version, false));
        ScriptObject* const so = getLocal("so");
        ASSERT_TRUE(so);
        set(data(so), "extra", number(2));
        ASSERT_TRUE(flush(so));
        const std::vector<uint8_t> written = readFile(secondRoot() + kRelative);
        ASSERT_GE(written.size(), 20u);
        QKDataParser in(written.data(), int32_t(written.size()));
        SolHeader header;
        EXPECT_EQ(readSolContainer(in, "so", header), SolContainer::Accepted) << version;
        EXPECT_EQ(header.version, 4);
        EXPECT_TRUE(header.hasHeaderWord);
        EXPECT_EQ(header.headerWord, 0u);
        EXPECT_EQ(header.name, "so");
        forget(so);
    }
}

// A stub of 9 bytes is not parsed and counts as read: a legacy stub is migrated (and,
// being empty, leaves no file). One of 10 bytes is parsed and rejected: the legacy file
// stays where it is.
TEST_F(SolImageTest, NineBytesAreIgnoredAndTenAreParsedAndRejected)
{
    // A high byte in the name makes the legacy path differ from the stored one.
    const std::string legacy = firstRoot() + "/home.example/main.swf/caf\xC3\xA9.sol";
    for (const size_t size : {9u, 10u}) {
        std::vector<uint8_t> bytes = storedImage("caf\xC3\xA9", 4, false);
        bytes.resize(size);
        writeFile(legacy, bytes);
        ScriptObject* const so = getLocal("caf\xC3\xA9");
        ASSERT_TRUE(so);
        EXPECT_EQ(exists(legacy), size == 10) << size;
        forget(so);
        std::filesystem::remove(legacy);
    }
    std::vector<uint8_t> ten(10, 0);
    QKDataParser in(ten.data(), 10);
    SolHeader header;
    EXPECT_EQ(readSolContainer(in, "x", header), SolContainer::Rejected);
}

// The newer engine's objects keep the last image: an unchanged one writes nothing.
class KeptImagePeer : public SharedObjectPeer {
public:
    uint32_t objectEncoding() const override { return 0; }
    ovrik::ScriptObject* as3Object() const override { return nullptr; }
    std::map<std::string, int32_t>* propertyFlagsTable() override { return nullptr; }
    std::optional<std::span<const uint8_t>> keptImage() const override
    {
        if (!m_kept)
            return std::nullopt;
        return std::span<const uint8_t>(*m_kept);
    }
    void keepImage(std::span<const uint8_t> image) override { m_kept.emplace(image.begin(), image.end()); }

private:
    std::optional<std::vector<uint8_t>> m_kept;
};

class PeeredObject final : public SharedObject {
public:
    using SharedObject::SharedObject;
    SharedObjectPeer* getAS3Peer() override { return &m_peer; }

private:
    KeptImagePeer m_peer;
};

TEST_F(SolImageTest, KeptImageMarksOnlyChangedBytes)
{
    ScriptObject* const script = getLocal("so");
    ASSERT_TRUE(script);
    SharedObject& object = *native(script);
    PeeredObject peered(registry());
    peered.m_name = "peered";
    peered.m_scriptObject = nullptr;
    peered.updateSolImage();
    EXPECT_TRUE(peered.m_dirty);
    peered.m_dirty = false;
    peered.updateSolImage();
    EXPECT_FALSE(peered.m_dirty);
    peered.m_name = "renamed";
    peered.updateSolImage();
    EXPECT_TRUE(peered.m_dirty);
    // An object of the older engine keeps no image.
    object.m_dirty = false;
    object.updateSolImage();
    EXPECT_FALSE(object.m_dirty);
}

TEST(SolImageWalkTest, LongPathTagIsFoundAmongOtherTags)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, std::string>> tags;
        bool holds;
    };
    const Case cases[] = {
        {"tag 3 after tag 2", {{2, "body"}, {3, "a/Long/Path"}}, true},
        {"letter case ignored", {{2, "body"}, {3, "A/LONG/path"}}, true},
        {"another tag between", {{2, "body"}, {7, "skip me"}, {3, "a/long/path"}}, true},
        {"other long path", {{2, "body"}, {3, "a/long/other"}}, false},
        {"no tag 3", {{2, "body"}, {7, "x"}}, false},
    };
    for (const Case& c : cases) {
        QKDataParser image;
        for (const auto& [code, content] : c.tags) {
            image.startTag(code, true);
            image.putString(content.c_str(), QKDataParser::kShortString);
            image.endTag();
        }
        const std::span<const uint8_t> bytes(image.buffer(), size_t(image.position()));
        EXPECT_EQ(imageHoldsLongPath(bytes, "a/long/path"), c.holds) << c.name;
    }
}

} // namespace
} // namespace vello
