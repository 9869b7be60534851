// Device fonts: sources over the system's fonts, their table cache, the cache of font
// instances by name and style, and the out-of-memory purge. The system's faces are
// DejaVu's and Noto Sans CJK's (standing in for the phone's families); FreeType reads
// the same face as the oracle of the table bytes.
#include "text/layout/DeviceFontCache.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/CharacterProperties.h"
#include "text/layout/CoreServices.h"
#include "text/layout/DeviceFontSource.h"
#include "text/layout/FallbackTable.h"
#include "text/layout/GlyphMetrics.h"
#include "text/layout/Font.h"
#include "text/layout/Locale.h"

#include "platform/Font.h"
#include "testsupport/ProcessHeapTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace cts {
namespace {

std::u16string utf16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

const uint16_t* units(const std::u16string& text)
{
    return reinterpret_cast<const uint16_t*>(text.data());
}

class DeviceFontsTest : public vello::test::ProcessHeapTest {
protected:
    void SetUp() override
    {
        vello::test::ProcessHeapTest::SetUp();
        m_allocator = sizeClassAllocator();
        m_cache = DeviceFontCache::create(&m_allocator, &m_err);
        ASSERT_NE(m_cache, nullptr);
    }
    void TearDown() override
    {
        DeviceFontCache::destroy(m_cache);
        vello::test::ProcessHeapTest::TearDown();
    }

    Font* font(const std::string& name, bool bold, bool italic)
    {
        std::u16string text = utf16(name);
        return DeviceFontCache::fontByName(m_cache, &m_err, units(text), static_cast<uint32_t>(text.size()), bold,
                                           italic);
    }

    const DeviceFontSource* sourceOf(const Font* wanted) const
    {
        for (const DeviceFontEntry* e = m_cache->fonts; e; e = e->next) {
            if (e->font == wanted)
                return static_cast<const DeviceFontSource*>(e->source);
        }
        return nullptr;
    }

    Allocator m_allocator{};
    ErrorCell m_err = 0;
    DeviceFontCache* m_cache = nullptr;
};

TEST_F(DeviceFontsTest, NamesAndStylesChooseTheirFaces)
{
    const struct {
        const char* what;
        const char* name;
        bool bold;
        bool italic;
        const char* cachedName;
        const char* style;
        bool syntheticItalic;
    } cases[] = {
        {"a family with a styled face opens it by its PostScript name", "Arial", true, true, "Arial-BoldItalicMT",
         "Bold Oblique", false},
        {"a family without the style keeps its name and is slanted", "Heiti TC", false, true, "Heiti TC",
         "Regular", true},
        {"a system family is used as given", "DejaVu Sans", false, false, "DejaVu Sans", "Book", false},
        {"a system family opens its face of the style", "DejaVu Sans", true, false, "DejaVu Sans", "Bold", false},
        {"a PostScript name of the system", "DejaVuSans-Bold", false, false, "DejaVuSans-Bold", "Bold", false},
        {"a name of 32 characters is used as given", "Arial                           ", false, false,
         nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        m_err = 0;
        Font* f = font(c.name, c.bold, c.italic);
        if (!c.cachedName) {
            EXPECT_EQ(f, nullptr) << c.what;
            EXPECT_EQ(errorKind(m_err), kErrorNoSuchFont) << c.what;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(m_err, 0u) << c.what;
        EXPECT_EQ(fontSourceKind(f), kFontSourceSystem) << c.what;
        const uint16_t* name = nullptr;
        uint32_t length = 0;
        bool bold = true;
        bool italic = true;
        ASSERT_TRUE(DeviceFontCache::findByFont(m_cache, f, &name, &length, &bold, &italic)) << c.what;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name), length), utf16(c.cachedName)) << c.what;
        // A PostScript name carries the style: the entry asks for none.
        const bool renamed = std::string(c.cachedName) != c.name;
        EXPECT_EQ(bold, c.bold && !renamed) << c.what;
        EXPECT_EQ(italic, c.italic && !renamed) << c.what;
        ErrorCell err = 0;
        platform::Ref<platform::SfntFont> system = DeviceFontSource::platformFont(&err, sourceOf(f));
        ASSERT_TRUE(system) << c.what;
        EXPECT_EQ(system->styleName(), c.style) << c.what;
        EXPECT_EQ(f->syntheticItalic != 0, c.syntheticItalic) << c.what;
        EXPECT_EQ(f->syntheticBold, 0u) << c.what;
    }
}

TEST_F(DeviceFontsTest, MissingAndNonAsciiNamesAreRefused)
{
    EXPECT_EQ(font("No Such Family Anywhere", false, false), nullptr);
    EXPECT_EQ(errorKind(m_err), kErrorNoSuchFont);
    m_err = 0;
    // A non-ASCII name skips the family table and is asked of the system as given.
    const std::u16string accented = u"Ari\u00E1l";
    EXPECT_EQ(DeviceFontCache::fontByName(m_cache, &m_err, units(accented), 5, false, false), nullptr);
    EXPECT_EQ(errorKind(m_err), kErrorNoSuchFont);
    m_err = 0;
    const std::u16string unpaired = u"A\xD800";
    EXPECT_EQ(createDeviceFontSource(&m_allocator, &m_err, units(unpaired), 2), nullptr);
    EXPECT_EQ(errorKind(m_err), kErrorNoSuchFont);
    EXPECT_EQ(m_cache->fonts, nullptr);
}

TEST_F(DeviceFontsTest, TheSameNameAndStyleGiveOneInstance)
{
    Font* first = font("Georgia", true, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(font("Georgia", true, false), first);
    EXPECT_NE(font("Georgia", false, false), first);
    EXPECT_EQ(m_err, 0u);
}

TEST_F(DeviceFontsTest, TablesAreTheFaceBytesAndCopiedOnce)
{
    std::u16string name = u"DejaVu Sans";
    FontSource* source = createDeviceFontSource(&m_allocator, &m_err, units(name), 11);
    ASSERT_NE(source, nullptr);
    auto* device = static_cast<DeviceFontSource*>(source);
    ErrorCell err = 0;
    platform::Ref<platform::SfntFont> system = openDeviceFont(&err, device);
    ASSERT_TRUE(system);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, system->fileName().c_str(), system->faceIndex(), &face), 0);
    for (uint32_t tag : {tableTag('h', 'e', 'a', 'd'), tableTag('c', 'm', 'a', 'p'), tableTag('g', 'l', 'y', 'f')}) {
        FT_ULong length = 0;
        ASSERT_EQ(FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length), 0);
        std::vector<uint8_t> expected(length);
        ASSERT_EQ(FT_Load_Sfnt_Table(face, tag, 0, expected.data(), &length), 0);
        uint32_t got = 0;
        const uint8_t* bytes = source->tableData(&m_err, source, 0, tag, &got);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + got), expected) << std::hex << tag;
        EXPECT_EQ(source->tableData(&m_err, source, 0, tag, &got), bytes) << "a second ask reads the cache";
    }
    EXPECT_EQ(device->tableCopies, 3u);
    EXPECT_EQ(source->hasTable(&m_err, source, 0, tableTag('z', 'z', 'z', 'z')), 0u);
    uint32_t none = 1;
    EXPECT_EQ(source->tableData(&m_err, source, 0, tableTag('z', 'z', 'z', 'z'), &none), nullptr);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(m_err, 0u);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    source->destroy(source);
}

class DeviceFontPurgeTest : public vello::test::ProcessHeapTest {
protected:
    Gelmo::PlatformCriticalSection m_section;
    Gelmo::PlatformCondition m_condition;
    bool m_busy = false;
    EngineLock lock() { return EngineLock{&m_section, &m_condition, &m_busy}; }
};

TEST_F(DeviceFontPurgeTest, AReleaseRequestPurgesOnlyWhenTheEngineIsFree)
{
    ErrorCell err = 0;
    CoreServices* services = CoreServices::make(&err, lock(), nullptr);
    ASSERT_NE(services->deviceFontCache, nullptr);
    std::u16string name = u"DejaVu Serif";
    Font* f = services->fontRequest(services->fontRequestContext, &err, units(name), 12, false, false);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(services->deviceFontCache->fonts, nullptr);
    auto* source = static_cast<DeviceFontSource*>(services->deviceFontCache->fonts->source);
    ASSERT_NE(source->tables, nullptr) << "opening the font read its tables";
    uint32_t copies = source->tableCopies;

    auto request = [&] {
        std::thread([&] {
            services->oomCallback.statusChanged(Gelmo::MemoryStatus::ReleaseRequest,
                                                Gelmo::MemoryStatus::ReleaseRequest);
        }).join();
    };
    {
        EngineBusyGuard drawing(lock());
        drawing.acquire(false);
        request();
        EXPECT_NE(source->tables, nullptr) << "a held guard keeps the caches";
    }
    const uint16_t glyph = fontCharToGlyph(&err, f, 'g');
    const uint32_t advance = fontAdvanceWidth(&err, f, glyph);
    ASSERT_NE(glyph, 0);
    copies = source->tableCopies;
    request();
    EXPECT_EQ(source->tables, nullptr) << "a free engine drops every cached table";
    EXPECT_EQ(fontCharToGlyph(&err, f, 'g'), glyph) << "the character map is read again";
    EXPECT_EQ(fontAdvanceWidth(&err, f, glyph), advance);
    EXPECT_EQ(source->tableCopies, copies + 2) << "a purged table is read again: 'cmap' and 'hmtx'";
    uint32_t length = 0;
    EXPECT_NE(source->tableData(&err, source, 0, tableTag('h', 'e', 'a', 'd'), &length), nullptr);
    EXPECT_EQ(source->tableCopies, copies + 3);
    EXPECT_EQ(err, 0u);
    CoreServices::destroy(services);
}

TEST_F(DeviceFontPurgeTest, PurgesFromAnotherThreadMeetNoReadUnderTheGuard)
{
    ErrorCell err = 0;
    CoreServices* services = CoreServices::make(&err, lock(), nullptr);
    const std::u16string name = u"DejaVu Sans";
    Font* f = services->fontRequest(services->fontRequestContext, &err, units(name), 11, false, false);
    ASSERT_NE(f, nullptr);
    const std::u16string text = u"Sphinx of black quartz, judge my vow";
    std::vector<uint32_t> expected;
    for (char16_t c : text)
        expected.push_back(fontAdvanceWidth(&err, f, fontCharToGlyph(&err, f, c)));

    std::atomic<bool> done{false};
    std::thread purger([&] {
        while (!done.load())
            services->oomCallback.statusChanged(Gelmo::MemoryStatus::ReleaseRequest,
                                                Gelmo::MemoryStatus::ReleaseRequest);
    });
    bool same = true;
    for (int round = 0; round < 200; ++round) {
        EngineBusyGuard reading(lock());
        reading.acquire(false);
        for (size_t i = 0; i < text.size(); ++i)
            same = same && fontAdvanceWidth(&err, f, fontCharToGlyph(&err, f, text[i])) == expected[i];
    }
    done.store(true);
    purger.join();
    EXPECT_TRUE(same) << "every read under the guard sees whole tables";
    EXPECT_EQ(err, 0u);
    CoreServices::destroy(services);
}

TEST_F(DeviceFontPurgeTest, FallbackNamesBecomeTheSystemFontsThatStandForThem)
{
    ErrorCell err = 0;
    CoreServices* services = CoreServices::make(&err, lock(), nullptr);
    installFallbacks(services->fallbackTable, &err);
    const struct {
        uint32_t cp;
        const char* locale;
        const char* family;
    } cases[] = {{0x4E00, "ja", "Noto Sans CJK JP"}, {0x4E00, "zh_TW", "Noto Sans CJK TC"},
                 {0x4E00, "zh_CN", "Noto Sans CJK SC"}, {0x4E00, "fr", "DejaVu Serif"}, {0xAC00, "ko", "Noto Sans CJK KR"}};
    for (const auto& c : cases) {
        FallbackIterator* it = FallbackIterator::open(services->fallbackTable, scriptCode(c.cp), c.cp,
                                                      findLocale(c.locale), &err);
        ASSERT_NE(it, nullptr);
        Font* first = nullptr;
        while (!first && it->hasMore()) {
            ErrorCell missing = 0;
            first = it->next(&missing);
        }
        FallbackIterator::close(it);
        ASSERT_NE(first, nullptr) << c.locale;
        const DeviceFontEntry* entry = services->deviceFontCache->fonts;
        while (entry && entry->font != first)
            entry = entry->next;
        ASSERT_NE(entry, nullptr);
        ErrorCell open = 0;
        platform::Ref<platform::SfntFont> system =
            DeviceFontSource::platformFont(&open, static_cast<const DeviceFontSource*>(entry->source));
        ASSERT_TRUE(system);
        EXPECT_EQ(system->familyName(), c.family) << std::hex << c.cp << " " << c.locale;
    }
    EXPECT_EQ(err, 0u);
    CoreServices::destroy(services);
}

} // namespace
} // namespace cts
