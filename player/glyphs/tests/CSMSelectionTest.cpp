// Choosing a glyph's cutoffs: the built-in rows bracketing a size, the table a font
// resolves to and keeps, the adjustments of sharpness and thickness, the built-in
// fallbacks of a text's own movie tables, and the older script engine's table setter.
#include "player/glyphs/CSMSelection.h"

#include "player/glyphs/CSMSettings.h"
#include "player/movie/CharacterLife.h"
#include "memory/SystemAlloc.h"
#include "player/movie/tests/TimelineFixture.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

namespace saffron {
namespace {

constexpr render::SRGB kBlack{0xff000000};
constexpr render::SRGB kWhite{0xffffffff};
constexpr uint16_t kDefineFont2 = 48;
constexpr uint16_t kDefineFont4 = 91;

CSMEntry entry(float size, int32_t colorType, float inside, float outside)
{
    CSMEntry e;
    e.size = size;
    e.colorType = colorType;
    e.insideCutoff = inside;
    e.outsideCutoff = outside;
    return e;
}

class CSMSelectionTest : public vello::test::TimelineFixture {
protected:
    CSMSelectionTest() { loadBuiltinTables(m_builtin); }
    ~CSMSelectionTest() override
    {
        for (vello::SCharacter* record : m_records)
            Gelmo::systemFree(record);
    }

    // A movie of version 10 whose font 1 is the DefineFont2 "Mine" (one glyph).
    vello::ScriptPlayer* fontMovie()
    {
        swfgen::tags::Font font;
        font.name = "Mine";
        swfgen::tags::Glyph glyph;
        glyph.code = 'A';
        font.glyphs = {glyph};
        swfgen::Movie movie;
        movie.version = 10;
        movie.timeline.add(swfgen::tags::defineFont2(1, font, false));
        movie.timeline.showFrame();
        vello::ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        return loaded;
    }
    // A record of `type` and `tag` defined by `movie`, freed with the test.
    vello::SCharacter* record(vello::CharacterType type, uint16_t tag, vello::ScriptPlayer* movie)
    {
        vello::SCharacter* const made = vello::allocCharacter(1, movie);
        m_records.push_back(made);
        made->init(type, 1, tag, movie);
        return made;
    }
    // A font record of the given tag, style bits and kind.
    vello::SCharacter* fontRecord(uint16_t tag, uint8_t styleBits, int32_t kind, vello::ScriptPlayer* movie = nullptr)
    {
        vello::SCharacter* const font = record(vello::CharacterType::Font, tag, movie);
        font->area.font.fontFlags = styleBits;
        font->area.font.csmTableHint = kind;
        return font;
    }
    // A text node whose character is defined by `movie`.
    vello::SObject* textOf(vello::ScriptPlayer* movie)
    {
        auto* node =
            keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject());
        node->setCharacter(record(vello::CharacterType::Text, 11, movie));
        return node;
    }
    CSMTables m_builtin;
    std::vector<vello::SCharacter*> m_records;
};

TEST_F(CSMSelectionTest, BuiltinRowsBracketTheSizeAndInterpolate)
{
    struct Case {
        const char* name;
        int32_t style;
        render::SRGB colour;
        float size;
        float inside, outside;
    };
    const Case cases[] = {
        // 10 px lies three quarters of the way from 8 px (6 pt) to 10.67 px (8 pt).
        {"Verdana", kStyleNormal, kBlack, 10.0f, 0.35575f, -0.4065f},
        {"Arial", kStyleNormal, kWhite, 40.0f, 0.65f, -0.55f},  // above every row: the largest
        {"Arial", kStyleNormal, kBlack, 4.0f, 0.436f, -0.44f},  // below every row: the 8 px one
        {"Georgia", kStyleItalic, kWhite, 8.0f, 0.105f, -0.745f}, // the later of two 6 pt rows
        {"Georgia", kStyleItalic, kWhite, 7.9f, 0.025f, -0.725f}, // the earlier of them
        {"Georgia", kStyleNormal, kWhite, 7.9f, 0.025f, -0.725f},
        {"default", kStyleNormal, kBlack, 48.0f, 0.8f, -0.8f},
        {"Windgdings", kStyleNormal, kWhite, 12.0f, 0.455f, -0.395f},
    };
    for (const Case& c : cases) {
        const CSMTable* const table = m_builtin.find(c.name, c.style);
        ASSERT_NE(table, nullptr) << c.name;
        const CSMEntry got = selectCutoffs(*table, nullptr, &m_builtin, c.colour, c.size, nullptr);
        EXPECT_NEAR(got.inside, c.inside, 1e-5) << c.name << " at " << c.size;
        EXPECT_NEAR(got.outside, c.outside, 1e-5) << c.name << " at " << c.size;
        EXPECT_EQ(got.colorType, colorTypeOf(c.colour)) << c.name << " at " << c.size;
    }
    EXPECT_EQ(m_builtin.find("Helvetica Neue", kStyleNormal), nullptr);
}

TEST_F(CSMSelectionTest, TheColourTypeFollowsWeightedBrightness)
{
    struct Case {
        uint32_t argb;
        int32_t type;
    };
    // 30 red + 59 green + 11 blue against 20,000.
    const Case cases[] = {{0xff000000, 0}, {0xffffffff, 1}, {0x00ffffff, 1}, {0xff00ff00, 0},
                          {0xff00ffff, 0}, {0xffc8c8c8, 0}, {0xffc9c9c9, 1}, {0xffffff00, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(colorTypeOf(render::SRGB{c.argb}), c.type) << std::hex << c.argb;
}

TEST_F(CSMSelectionTest, SharpnessAndThicknessMoveTheCutoffsClamped)
{
    const CSMEntry only = entry(20.0f, 0, 0.5f, -0.5f);
    struct Case {
        float sharpness, thickness, size;
        float inside, outside;
    };
    const Case cases[] = {
        {500, 0, 20, 0.1f, -0.1f},       // 0.05 clamps to 0.04: 20 x 0.02 each way
        {-100, 0, 20, 0.6f, -0.6f},
        {0, 100, 10, 0.4f, -0.6f},       // thicker: both cutoffs fall
        {0, -300, 10, 0.7f, -0.3f},      // -0.03 clamps to -0.02
        {0, 0, 10, 0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        CSMSettings settings(nullptr, 0, nullptr, 0);
        settings.m_sharpness = c.sharpness;
        settings.m_thickness = c.thickness;
        CSMEntry got;
        CSMTable::interpolateCutoffs(&settings, c.size, &got, &only, nullptr);
        EXPECT_NEAR(got.inside, c.inside, 1e-5) << c.sharpness << " " << c.thickness;
        EXPECT_NEAR(got.outside, c.outside, 1e-5) << c.sharpness << " " << c.thickness;
        EXPECT_EQ(got.insideCutoff, 0.5f) << "the stored cutoffs are copied unchanged";
    }
}

TEST_F(CSMSelectionTest, AFontResolvesByMovieNameStyleAndKind)
{
    vello::ScriptPlayer* const movie = fontMovie();
    CSMTable* const ownBold = movie->csmTables()->emptyTableFor("Verdana", kStyleBold);
    CSMTable* const ownBoldItalic = movie->csmTables()->emptyTableFor("Mine", kStyleBoldItalic);
    struct Case {
        const char* why;
        const char* name;
        uint16_t tag;
        uint8_t styleBits;
        int32_t kind;
        const CSMTable* expected;
    };
    const Case cases[] = {
        {"the movie's table of the name and style first", "Verdana", kDefineFont2, 1, 1, ownBold},
        {"the built-in table of the name", "Verdana", kDefineFont2, 0, 1, m_builtin.find("Verdana", 0)},
        {"the built-in italic table", "Georgia", kDefineFont2, 2, 1, m_builtin.find("Georgia", 2)},
        {"no bold table: the normal one", "Georgia", kDefineFont2, 1, 1, m_builtin.find("Georgia", 0)},
        {"a bold-italic table serves bold", "Mine", kDefineFont2, 1, 1, ownBoldItalic},
        {"and italic", "Mine", kDefineFont2, 2, 1, ownBoldItalic},
        {"but not normal: kind 1", "Mine", kDefineFont2, 0, 1, m_builtin.find("Arial", 0)},
        {"kind 2", "Unknown", kDefineFont2, 0, 2, m_builtin.find("Arial Black", 0)},
        {"kind 0", "Unknown", kDefineFont2, 0, 0, m_builtin.find("Courier New", 0)},
        {"kind 5", "Unknown", kDefineFont2, 0, 5, m_builtin.find("default", 0)},
        {"DefineFont4 whatever its name", "Georgia", kDefineFont4, 2, 2, m_builtin.find("Arial", 0)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.expected, nullptr) << c.why;
        EXPECT_EQ(tableForFont(m_builtin, movie, c.name, fontRecord(c.tag, c.styleBits, c.kind, movie)), c.expected)
            << c.why;
    }
    EXPECT_EQ(tableForFont(m_builtin, nullptr, "Verdana", fontRecord(kDefineFont2, 1, 1)), m_builtin.find("Verdana", 0))
        << "without a movie only the built-in tables count";
}

TEST_F(CSMSelectionTest, AFontKeepsItsTableUntilResetOrUntilTheTableGoes)
{
    vello::ScriptPlayer* const movie = fontMovie();
    vello::SCharacter* const font = movie->findCharacter(1);
    ASSERT_TRUE(font && font->type == vello::CharacterType::Font);
    const CSMTable* const byKind = m_builtin.find("Courier New", 0);
    EXPECT_EQ(fontTable(m_builtin, movie, "Mine", font), byKind);

    CSMTable* const own = movie->csmTables()->emptyTableFor("Mine", kStyleNormal);
    EXPECT_EQ(fontTable(m_builtin, movie, "Mine", font), byKind) << "the font keeps what it resolved";
    EXPECT_EQ(resetFontTable(movie, "Nobody", kStyleNormal), nullptr);
    EXPECT_EQ(fontTable(m_builtin, movie, "Mine", font), byKind) << "a reset of another name leaves it";
    EXPECT_EQ(resetFontTable(movie, "Mine", kStyleBold), font) << "found by its name";
    EXPECT_EQ(fontTable(m_builtin, movie, "Mine", font), own);

    // The movie's tables go with its settings; the font must not keep a freed table.
    movie->resetTextSettings();
    EXPECT_EQ(fontTable(m_builtin, movie, "Mine", font), byKind);
}

TEST_F(CSMSelectionTest, ATextsOwnTableFallsBackToTheBuiltinOne)
{
    vello::ScriptPlayer* const movie = fontMovie();
    CSMTable* const own = movie->csmTables()->emptyTableFor("Verdana", kStyleNormal);
    own->append(entry(10.0f, 1, 0.9f, -0.1f));
    const CSMTable* const builtinVerdana = m_builtin.find("Verdana", 0);
    vello::SObject* const text = textOf(movie);
    const CSMEntry* lower = nullptr;
    const CSMEntry* upper = nullptr;

    // Dark text finds nothing of its type in the movie's table: the built-in rows.
    own->findEntries(text, &m_builtin, 10.0f, 0, &lower, &upper);
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(lower, &builtinVerdana->entries()[0]);
    // Without a text object there is no fallback: the other colour type's rows serve.
    own->findEntries(nullptr, &m_builtin, 10.0f, 0, &lower, &upper);
    EXPECT_TRUE(!lower && !upper);
    const CSMEntry dark = selectCutoffs(*own, nullptr, &m_builtin, kBlack, 10.0f, nullptr);
    EXPECT_EQ(dark.inside, 0.9f) << "dark text in a table of light rows uses them";

    // A movie that overrides the anti-alias type reads the built-in table only.
    own->findEntries(text, &m_builtin, 10.0f, 1, &lower, &upper);
    EXPECT_EQ(lower, &own->entries()[0]);
    movie->m_textAntiAliasType = 1;
    own->findEntries(text, &m_builtin, 10.0f, 1, &lower, &upper);
    EXPECT_EQ(lower, &builtinVerdana->entries()[5]) << "the built-in 6 pt light row";

    // No table anywhere: the default entry.
    CSMTable nothing("Nothing", kStyleNormal);
    const CSMEntry fallback = selectCutoffs(nothing, text, &m_builtin, kWhite, 12.0f, nullptr);
    EXPECT_EQ(fallback.inside, 0.5f);
    EXPECT_EQ(fallback.outside, -0.56f);
}

TEST_F(CSMSelectionTest, TheOlderEnginesSetterReadsObjectRowsAndResetsTheFont)
{
    vello::ScriptPlayer* const movie = fontMovie();
    vello::SCharacter* const font = movie->findCharacter(1);
    CSMTable* const before = movie->csmTables()->emptyTableFor("Mine", kStyleNormal);
    before->append(entry(30.0f, 0, 0.3f, -0.3f));
    ASSERT_EQ(fontTable(m_builtin, movie, "Mine", font), before);

    const auto member = [&](vello::ScriptObject* object, const char* name, const vello::ScriptAtom& value) {
        object->setMember(this->name(name), value);
    };
    vello::ScriptAtom size;
    size.setInt(12, player());
    vello::ScriptAtom inside;
    inside.setNumber(player(), 0.75);
    vello::ScriptAtom text;
    text.setCString(player(), "0.1", 10);
    vello::ScriptObject* const full = vello::ScriptObject::create(player(), 4);
    member(full, "fontSize", size);
    member(full, "insideCutoff", inside);
    member(full, "outsideCutoff", text); // neither integer nor number: left at its default
    vello::ScriptObject* const empty = vello::ScriptObject::create(player(), 4);
    vello::ScriptObject* const rows = vello::ScriptObject::create(player(), 4);
    vello::ScriptAtom length;
    length.setInt(3, player());
    rows->setMember(player().scriptNames().names().m_nameLength, length);
    vello::ScriptAtom elements[3];
    elements[0].setObject(full);
    elements[1].setInt(7, player()); // not an object: skipped
    elements[2].setObject(empty);
    for (int32_t i = 0; i < 3; ++i) {
        vello::ScriptAtom index;
        vello::internIndexName(index, player(), i);
        rows->setMember(index, elements[i]);
    }
    vello::ScriptAtom table;
    table.setObject(rows);

    vello::SObject* const root = rootOf(movie);
    ASSERT_NE(root, nullptr);
    root->flags &= ~1u;
    setAdvancedAntiAliasingTableFromObjects(movie, "Mine", kStyleNormal, 1, table);
    ASSERT_EQ(before->entries().size(), 2u) << "the earlier dark row is gone";
    const CSMEntry& first = before->entries()[0];
    EXPECT_EQ(first.size, 12.0f);
    EXPECT_EQ(first.insideCutoff, 0.75f);
    EXPECT_EQ(first.outsideCutoff, -0.56f);
    EXPECT_EQ(first.colorType, 1);
    EXPECT_EQ(before->entries()[1], entry(16.0f, 1, 0.5f, -0.56f));
    EXPECT_NE(root->flags & 1u, 0u) << "the movie is drawn again";
    EXPECT_EQ(font->area.font.csmTableSerial, 0u) << "a SWF 10 movie's font resolves again";

    // A value that is no object leaves the emptied table.
    setAdvancedAntiAliasingTableFromObjects(movie, "Mine", kStyleNormal, 0, size);
    EXPECT_TRUE(before->entries().empty());
}

} // namespace
} // namespace saffron
