// The interface texts: the resource file of a test bundle read on the first lookup, its
// encodings, the filler's rules, the retries of a missing or broken file, and the
// teardown of the table and the manager.
#include "player/host/ResourceManager.h"

#include "player/core/VelloFileString.h"
#include "player/host/CorePlayer.h"
#include "player/host/Deleteable.h"
#include "testsupport/CoreTestSupport.h"

#include "platform/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace rsc {
namespace {

namespace fs = std::filesystem;

std::string utf16(const std::string& ascii, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        bytes += bigEndian ? '\0' : c;
        bytes += bigEndian ? c : '\0';
    }
    return bytes;
}

class ResourceManagerTest : public coretest::ObjectModelTest {
protected:
    ResourceManagerTest()
    {
        player.attachAvmCore(&core);
        m_savedBundle = platform::Bundle::main().bundlePath();
        m_bundle = fs::temp_directory_path() / ("tarmo-resources-" + std::to_string(std::random_device{}()));
        fs::create_directories(resources());
        platform::Bundle::setMainBundlePath(m_bundle.string());
    }
    ~ResourceManagerTest() override
    {
        runtime::Deleteable::deleteAll();
        platform::Bundle::setMainBundlePath(m_savedBundle);
        fs::remove_all(m_bundle);
        player.attachAvmCore(nullptr);
    }

    fs::path resources() const { return m_bundle / "Frameworks/TarmoRuntime/Versions/1.0/Resources"; }
    void writeTexts(const std::string& bytes) const
    {
        std::ofstream(resources() / "ContentUIText.xml", std::ios::binary) << bytes;
    }
    ResourceManager* manager() { return ResourceManager::instance(&player); }
    std::string lookup(const char* key) { return manager()->lookupText(key); }

    vello::CorePlayer player{gc()};
    fs::path m_bundle;
    std::string m_savedBundle;
};

TEST_F(ResourceManagerTest, TheFillerReadsKeysAndValuesAsTheFormatSays)
{
    const struct {
        const char* document;
        std::vector<std::pair<const char*, const char*>> lookups;
        const char* what;
    } cases[] = {
        {"<asf><str name=\"copy\"><val>Copy</val></str></asf>", {{"copy", "Copy"}, {"Copy", ""}, {"paste", ""}},
         "keys are case-sensitive"},
        {"<asf><str name=\"k\"><val>one</val></str><str name=\"k\"><val>two</val></str></asf>", {{"k", "two"}},
         "the second str of a name wins"},
        {"<asf><str name=\"k\"><val>one</val><val>two</val><val/></str></asf>", {{"k", "two"}},
         "the last val with text wins"},
        {"<asf><str><val>lost</val></str><str id=\"k\"><val>lost</val></str></asf>", {{"", ""}, {"k", ""}},
         "a str without name adds nothing"},
        {"<asf><str name=\"k\"><val><b>x</b></val></str></asf>", {{"k", ""}},
         "a val with only child elements adds nothing"},
        {"<asf><str name=\"k\"><val>a<b/>b</val></str></asf>", {{"k", "a"}}, "the first text child only"},
        {"<asf><str name=\"k\"><val><![CDATA[<x>]]></val></str></asf>", {{"k", "<x>"}}, "a CDATA section is text"},
        {"<?xml version=\"1.0\"?><!-- c --><asf/><asf><str name=\"a&amp;b\"><val>1 &lt; 2</val></str></asf><ASF>"
         "<str name=\"up\"><val>no</val></str></ASF>",
         {{"a&b", "1 < 2"}, {"up", ""}},
         "every asf in order, references decoded, names exact"},
        {"<root><asf><str name=\"k\"><val>deep</val></str></asf></root><asf><Str name=\"k\"><val>x</val></Str>"
         "<str Name=\"k\"><VAL>x</VAL></str></asf>",
         {{"k", ""}},
         "only the document's own asf children, exact names"},
        {"<asf><str name=\"\xC3\xA9t\xC3\xA9\"><val>\xE2\x82\xAC</val></str></asf>", {{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}},
         "UTF-8 keys and values"},
    };
    for (const auto& c : cases) {
        runtime::Deleteable::deleteAll();
        writeTexts(c.document);
        for (const auto& [key, value] : c.lookups)
            EXPECT_EQ(lookup(key), value) << c.what << ": " << key;
        EXPECT_TRUE(manager()->loaded()) << c.what;
    }
}

TEST_F(ResourceManagerTest, EveryMarkReadsAsItsUTF8Twin)
{
    const std::string document = "<asf><str name=\"copy\"><val>Copy</val></str></asf>";
    const struct {
        std::string bytes;
        const char* what;
    } files[] = {
        {document, "UTF-8 without mark"},
        {"\xEF\xBB\xBF" + document, "EF BB BF"},
        {utf16(document, false), "FF FE"},
        {utf16(document, true), "FE FF"},
        {utf16(document, false) + "x", "FF FE with a last odd byte"},
    };
    for (const auto& file : files) {
        runtime::Deleteable::deleteAll();
        writeTexts(file.bytes);
        EXPECT_EQ(lookup("copy"), "Copy") << file.what;
    }
    EXPECT_EQ(decodeResourceText(nullptr, 0), "");
    const uint8_t empty[2] = {};
    EXPECT_EQ(decodeResourceText(empty, 0), "");
}

TEST_F(ResourceManagerTest, AMissingOrBrokenFileIsLookedForAgainAtEveryLookup)
{
    EXPECT_EQ(lookup("copy"), "") << "no file in the bundle";
    EXPECT_FALSE(manager()->loaded());
    // A name that is there but cannot be read as a file: a directory opens as none.
    fs::create_directory(resources() / "ContentUIText.xml");
    EXPECT_EQ(lookup("copy"), "") << "unreadable";
    EXPECT_FALSE(manager()->loaded()) << "unreadable is no empty document";
    fs::remove(resources() / "ContentUIText.xml");
    const char* broken[] = {"<asf><str name=\"copy\"><val>Copy</val></str>", "<asf></str></asf>",
                            "<asf><str name=\"copy\"><val>Copy</val></asf></str>", "<asf><!-- open", "</asf>"};
    for (const char* text : broken) {
        writeTexts(text);
        EXPECT_EQ(lookup("copy"), "") << text;
        EXPECT_FALSE(manager()->loaded()) << text;
    }
    writeTexts("<asf><str name=\"copy\"><val>Copy</val></str></asf>");
    EXPECT_EQ(lookup("copy"), "Copy") << "read again, now well-formed";
    fs::remove(resources() / "ContentUIText.xml");
    EXPECT_EQ(lookup("copy"), "Copy") << "loaded once, never again";
}

TEST_F(ResourceManagerTest, TheFileIsFoundInTheLanguageFoldersToo)
{
    fs::create_directories(resources() / "en.lproj");
    std::ofstream(resources() / "en.lproj/ContentUIText.xml") << "<asf><str name=\"k\"><val>en</val></str></asf>";
    vello::VelloFileString path;
    ASSERT_TRUE(manager()->getInterfaceTextPath(path));
    EXPECT_EQ(fs::path(path.utf8()), resources() / "en.lproj/ContentUIText.xml");
    EXPECT_EQ(lookup("k"), "en");
}

TEST_F(ResourceManagerTest, ReadsAreWholeOrNothing)
{
    writeTexts("12345");
    const vello::VelloFileString path((resources() / "ContentUIText.xml").c_str());
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    uint32_t size = 0;
    ASSERT_TRUE(manager()->getResourceInfo(path, data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 5u);
    uint8_t buffer[8] = {};
    uint32_t read = 7;
    EXPECT_FALSE(manager()->readResource(path, buffer, 4, read)) << "too small";
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(manager()->readResource(path, buffer, 5, read));
    EXPECT_EQ(read, 5u);

    const ResourceBuffer file = manager()->readResourceFile(path);
    ASSERT_TRUE(file.bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes.get()), file.length + 2), std::string("12345\0\0", 7))
        << "two zero bytes after the content";

    const vello::VelloFileString missing((resources() / "none.xml").c_str());
    EXPECT_FALSE(manager()->getResourceInfo(missing, data, size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(manager()->readResourceFile(missing).bytes);
}

TEST_F(ResourceManagerTest, TheTeardownReleasesTheTableBeforeTheManagerAndANewManagerFollows)
{
    writeTexts("<asf><str name=\"k\"><val>v</val></str></asf>");
    const size_t before = runtime::Deleteable::registeredCount();
    ResourceManager* first = manager();
    EXPECT_EQ(ResourceManager::instance(nullptr), first) << "later calls keep the manager";
    EXPECT_EQ(first->player(), &player);
    EXPECT_EQ(runtime::Deleteable::registeredCount(), before + 2) << "the table's release and the manager's";
    EXPECT_EQ(lookup("k"), "v");
    EXPECT_EQ(first->getDictionary()->size(), 1u);

    // The table's release runs first: it finds the manager still there and clears its
    // field; then the manager goes.
    runtime::Deleteable::deleteAll();
    EXPECT_EQ(ResourceManager::current(), nullptr);

    ResourceManager* second = manager();
    EXPECT_FALSE(second->loaded()) << "a new manager, read afresh";
    EXPECT_EQ(lookup("k"), "v");
}

TEST_F(ResourceManagerTest, AManagerWhosePlayerWentReadsWithTheNextPlayer)
{
    writeTexts("<asf><str name=\"k\"><val>v</val></str></asf>");
    {
        vello::CorePlayer gone{gc()};
        ResourceManager::instance(&gone);
    }
    EXPECT_EQ(ResourceManager::current()->player(), nullptr);
    EXPECT_EQ(lookup("k"), "v");
    EXPECT_EQ(ResourceManager::current()->player(), &player);
}

} // namespace
} // namespace rsc
