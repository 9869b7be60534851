// The paragraph a content tree becomes in the layout engine, read back from the atom
// store: sizes, tracking, colours, rendering flags, baselines, case features and
// transforms, fonts from name lists in DejaVu and Noto Sans CJK, inline graphics,
// rotated groups, boundary values between nested elements, the build's errors, the
// soft-hyphen record with its trial paragraph, and the tab stops.
#include "testsupport/PlayerApiTest.h"

#include "api/text/engine/ContentElementObject.h"
#include "api/text/engine/ElementFormatObject.h"
#include "api/text/engine/FontDescriptionObject.h"
#include "api/text/engine/ParagraphBuilder.h"
#include "player/script3/PlayerToplevel.h"
#include "text/layout/CharacterMap.h"
#include "text/layout/CoreServices.h"
#include "text/layout/Font.h"
#include "text/layout/GlyphMapping.h"
#include "text/layout/ParagraphAnalysis.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ExceptionRecord.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class ParagraphBuilderTest : public PlayerApiTest {
protected:
    ParagraphBuilderTest()
    {
        movie->swfVersion = 10;
        movie->actionScript3 = true;
    }

    Atom s(const char* value) { return value ? stringAtom(str(value)) : nullObjectAtom; }
    Atom u(const std::u16string& value) { return stringAtom(core.newStringUTF16(value.data(), int32_t(value.size()))); }
    ScriptObject* make(uint32_t cid, std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), nullObjectAtom);
        Atom made = undefinedAtom;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->getPlayerClass(cid)->construct(int32_t(arguments.size() - 1), arguments.data());
                  }),
                  nullptr);
        return isObject(made) ? atomPtr<ScriptObject>(made) : nullptr;
    }
    // A format of the font name list (device lookup) with the named properties set.
    ElementFormatObject* format(const char* fontName, std::vector<std::pair<const char*, Atom>> properties = {},
                                const char* lookup = "device")
    {
        ScriptObject* const description =
            make(pg::cid::FontDescription, {s(fontName), s("normal"), s("normal"), s(lookup)});
        auto* const made = static_cast<ElementFormatObject*>(make(pg::cid::ElementFormat, {description->atom()}));
        for (const auto& [name, value] : properties)
            EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(made, str(name), value); }), nullptr) << name;
        return made;
    }
    ContentElementObject* text(Atom value, ElementFormatObject* format)
    {
        return static_cast<ContentElementObject*>(
            make(pg::cid::TextElement, {value, format ? format->atom() : nullObjectAtom}));
    }
    ContentElementObject* text(const char* value, ElementFormatObject* format) { return text(s(value), format); }
    ContentElementObject* group(std::vector<ContentElementObject*> elements, ElementFormatObject* format = nullptr,
                                const char* rotation = "rotate0")
    {
        ObjectVectorObject* const list = VectorClass::of(toplevel)->newVector(
            toplevel->getPlayerClass(pg::cid::ContentElement), uint32_t(elements.size()));
        for (uint32_t i = 0; i < elements.size(); ++i)
            list->setUintProperty(i, elements[i]->atom());
        return static_cast<ContentElementObject*>(make(
            pg::cid::GroupElement,
            {list->atom(), format ? format->atom() : nullObjectAtom, nullObjectAtom, s(rotation)}));
    }
    // The paragraph of `root`, or null with the error number in `*error`.
    std::unique_ptr<Paragraph> build(ContentElementObject* root, int32_t* error = nullptr,
                                     ParagraphSettings settings = {})
    {
        std::unique_ptr<Paragraph> built;
        const int32_t thrown =
            errorIdOf(asMovie([&] { built = Paragraph::build(toplevel, root, std::move(settings)); }));
        if (error)
            *error = thrown;
        else
            EXPECT_EQ(thrown, 0);
        return built;
    }
    cts::Font* fontOf(const char* fontName)
    {
        auto* const description = static_cast<FontDescriptionObject*>(make(pg::cid::FontDescription, {s(fontName)}));
        return findTextEngineFont(toplevel, description->record());
    }
    cts::Font* builtinFont()
    {
        cts::ErrorCell err = 0;
        return player.textEngineServices()->getBuiltinFont(&err);
    }
    // The paragraph's store analysed and shaped as line creation does: its atom count,
    // each atom's glyph and the sum of their advances.
    std::string shaped(Paragraph& paragraph)
    {
        cts::AtomStore* const st = paragraph.store();
        cts::analyzeParagraph(st, 0, st->count, 0);
        st->count = cts::mapAndShape(st, 0, st->count, paragraph.fallbackTable(), 0);
        EXPECT_EQ(st->error, 0u);
        std::vector<int64_t> out{st->count};
        int64_t pen = 0;
        for (int32_t i = 0; i < st->count; ++i) {
            out.push_back(st->code(i));
            pen += st->atoms[i].advance;
        }
        out.push_back(pen);
        return joined(out);
    }
    static std::string joined(const std::vector<int64_t>& values)
    {
        std::string out;
        for (const int64_t value : values)
            out += (out.empty() ? "" : " ") + std::to_string(value);
        return out;
    }
};

struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
};

TEST_F(ParagraphBuilderTest, ContentTreesBecomeAtomsWithTheirFormatsFontsAndBoundaries)
{
    const std::vector<Case> cases = {
        {"fontSize 0: size code and tracking against 12", [&] {
             auto p = build(text("ab", format("DejaVu Sans", {{"fontSize", core.doubleToAtom(0)},
                                                             {"trackingRight", core.doubleToAtom(6)},
                                                             {"trackingLeft", core.doubleToAtom(-3)}})));
             const cts::AtomStore* const st = p->store();
             return joined({st->count, st->atoms[0].fontSize, st->trackingRight(1), st->trackingLeft(1)});
         }, "2 24576 1024 -511"},
        {"colour with the alpha byte, the baseline shift", [&] {
             auto p = build(text("a", format("DejaVu Sans", {{"color", core.doubleToAtom(0xAB123456)},
                                                            {"alpha", core.doubleToAtom(0.5)},
                                                            {"baselineShift", core.doubleToAtom(2)}})));
             return joined({p->store()->atoms[0].color, p->store()->baselineShift(0)});
         }, std::to_string(0x7F123456u) + " -4096"},
        {"rendering flags of device and embedded lookups", [&] {
             auto device = build(text("a", format("DejaVu Sans")));
             // Rendering "normal" (1) and hinting "none" (0) of an embedded lookup.
             ScriptObject* const description = make(pg::cid::FontDescription, {s("NoSuchOne"), s("normal"), s("normal"),
                                                                              s("embeddedCFF"), s("normal"), s("none")});
             auto* const embedded =
                 static_cast<ElementFormatObject*>(make(pg::cid::ElementFormat, {description->atom()}));
             auto cff = build(text("a", embedded));
             return joined({device->store()->atoms[0].renderFlags, cff->store()->atoms[0].renderFlags});
         }, "1 256"},
        {"baselines with useDominantBaseline resolved", [&] {
             auto p = build(group({text("a", format("DejaVu Sans", {{"dominantBaseline", s("ideographicTop")}})),
                                   text("b", format("DejaVu Sans", {{"alignmentBaseline", s("descent")}}))}));
             const cts::AtomStore* const st = p->store();
             return joined({st->dominantBaseline(0), st->alignmentBaseline(0), st->dominantBaseline(1),
                            st->alignmentBaseline(1)});
         }, "0 0 3 5"},
        {"smallCaps as a case feature, uppercase as a transform", [&] {
             auto p = build(group({text("ab", format("DejaVu Sans", {{"typographicCase", s("smallCaps")}})),
                                   text("cd", format("DejaVu Sans", {{"typographicCase", s("uppercase")}}))}));
             const cts::AtomStore* const st = p->store();
             return joined({st->typographicCase(0), st->typographicCase(1), st->code(0), st->code(2), st->code(3)});
         }, "3 3 97 67 68"},
        {"boundaries of nested elements from the innermost common group", [&] {
             ContentElementObject* const first = text("ab", format("DejaVu Sans", {{"ligatureLevel", s("exotic")}}));
             ContentElementObject* const second =
                 text("cd", format("DejaVu Sans", {{"ligatureLevel", s("uncommon")}}));
             ContentElementObject* const third = text("ef", format("DejaVu Sans", {{"ligatureLevel", s("common")}}));
             ContentElementObject* const inner =
                 group({second, third}, format("DejaVu Sans", {{"ligatureLevel", s("minimum")}}));
             auto p = build(group({first, inner}, format("DejaVu Sans", {{"ligatureLevel", s("none")}})));
             std::vector<int64_t> levels;
             for (int32_t i = 0; i <= p->store()->count; ++i)
                 levels.push_back(p->store()->ligatureLevel(i));
             return joined(levels);
         }, "0 4 0 3 1 2 0"},
        {"without a root format: the common group's none falls to the previous element", [&] {
             ContentElementObject* const first = text("a", format("DejaVu Sans", {{"kerning", s("off")}}));
             ContentElementObject* const second = text("b", format("DejaVu Sans", {{"kerning", s("auto")}}));
             auto p = build(group({first, second}));
             const cts::AtomStore* const st = p->store();
             return joined({st->kerning(0), st->kerning(1), st->kerning(2)});
         }, "0 0 2"},
        {"block indices, multi-byte text and fonts in use in DejaVu and Noto Sans CJK", [&] {
             ContentElementObject* const latin = text("ab", format("DejaVu Sans"));
             ContentElementObject* const japanese = text(u(u"\u65E5\u672C"), format("Noto Sans CJK JP"));
             auto p = build(group({latin, japanese}));
             const cts::AtomStore* const st = p->store();
             return joined({st->charIndex(2), st->charIndex(3), st->charIndex(4), p->multiByteText(),
                            int64_t(p->fontsInUse().size()), st->atoms[0].font == fontOf("DejaVu Sans"),
                            st->atoms[2].font == fontOf("Noto Sans CJK JP")});
         }, "2 3 4 1 2 1 1"},
        {"a name list tries the trimmed first name, then the second", [&] {
             auto p = build(text("a", format(" NoSuchOne , DejaVu Serif")));
             return joined({p->store()->atoms[0].font == fontOf("DejaVu Serif"), p->multiByteText()});
         }, "1 0"},
        {"two commas end the list", [&] {
             auto p = build(text("a", format("NoSuchOne,,DejaVu Serif")));
             return joined({p->store()->atoms[0].font == builtinFont()});
         }, "1"},
        {"an inline graphic with its size, a null graphic skipped", [&] {
             ScriptObject* const shape = make(pg::cid::Shape, {});
             auto* const shown = make(pg::cid::GraphicElement,
                                      {shape->atom(), core.doubleToAtom(20), core.doubleToAtom(10),
                                       format("DejaVu Sans")->atom(), nullObjectAtom, s("rotate90")});
             auto* const empty = make(pg::cid::GraphicElement, {nullObjectAtom, core.doubleToAtom(5),
                                                                 core.doubleToAtom(5), format("DejaVu Sans")->atom()});
             auto p = build(group({text("a", format("DejaVu Sans")), static_cast<ContentElementObject*>(empty),
                                   static_cast<ContentElementObject*>(shown)}));
             const cts::AtomStore* const st = p->store();
             const int32_t* const box = st->atoms[1].graphicBox;
             return joined({st->count, st->kind(1), st->code(1), st->charIndex(1), box[0], box[1], box[2], box[3],
                            st->rotation(1), p->graphics()[0] == shown});
         }, "2 5 0 2 0 -20480 40960 0 3 1"},
        {"rotated groups as nested runs with their metrics, graphics folded in", [&] {
             auto* const tall = make(pg::cid::GraphicElement,
                                     {make(pg::cid::Shape, {})->atom(), core.doubleToAtom(5), core.doubleToAtom(40),
                                      format("DejaVu Sans")->atom()});
             auto p = build(group({text("a", format("DejaVu Sans")),
                                   group({text("bc", format("DejaVu Sans"))}, nullptr, "rotate270"),
                                   group({text("d", format("DejaVu Sans")), static_cast<ContentElementObject*>(tall)},
                                         nullptr, "rotate90")}));
             const cts::AtomStore* const st = p->store();
             const int32_t* const plain = st->atoms[1].groupMetrics;
             const int32_t* const folded = st->atoms[2].groupMetrics;
             if (!plain || !folded)
                 return std::string("no metrics");
             return joined({st->count, st->kind(1), st->rotation(1), st->atoms[1].group->count, st->rotation(2),
                            plain[cts::kLineAscent] > 0 && plain[cts::kLineAscent] < 12 * 2048,
                            plain[cts::kLineDescent] < 0, folded[cts::kLineAscent],
                            folded[cts::kLineDescent] == plain[cts::kLineDescent]});
         }, "3 4 1 2 3 1 1 81920 1"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(each.run(), each.expected) << each.name;
}

TEST_F(ParagraphBuilderTest, BuildsRefuseNullFormatsAndUnpairedSurrogates)
{
    int32_t error = 0;
    build(group({text("a", format("DejaVu Sans")), text("b", nullptr)}), &error);
    EXPECT_EQ(error, 2175);
    build(text(u(u"a\xD800z"), format("DejaVu Sans")), &error);
    EXPECT_EQ(error, 2192);
    // An empty text needs no format.
    EXPECT_NE(build(group({text("", nullptr), text("a", format("DejaVu Sans"))}), &error), nullptr);
    EXPECT_EQ(error, 0);
}

TEST_F(ParagraphBuilderTest, ASoftHyphenGivesARecordAndATrialParagraphWithAHyphen)
{
    auto plain = build(text("hyphen", format("DejaVu Sans")));
    EXPECT_EQ(plain->softHyphenRecord(), nullptr);

    auto p = build(text(u(u"hy\u00ADphen"), format("DejaVu Sans")));
    SoftHyphenRecord* const record = p->softHyphenRecord();
    ASSERT_NE(record, nullptr);
    const cts::HyphenationProvider* const provider = record->provider();
    cts::ErrorCell err = 0;
    cts::HyphenationIterator* const it = provider->open(provider->context, &err, 0, 7);
    provider->begin(it);
    ASSERT_TRUE(provider->next(it));
    cts::HyphenationCandidate candidate;
    ASSERT_TRUE(provider->candidate(it, &candidate));
    ASSERT_NE(candidate.atoms, nullptr);
    const cts::AtomStore* const trial = candidate.atoms;
    // "hy", the hyphen at the soft hyphen's index, "phen".
    ASSERT_EQ(trial->count, 7);
    std::vector<int64_t> indices;
    for (int32_t i = 0; i < trial->count; ++i)
        indices.push_back(trial->charIndex(i));
    EXPECT_EQ(joined(indices), "0 1 2 3 4 5 6");
    cts::Font* const font = fontOf("DejaVu Sans");
    EXPECT_EQ(trial->code(2), cts::fontCharToGlyph(&err, font, '-'));
    EXPECT_EQ(trial->code(0), cts::fontCharToGlyph(&err, font, 'h'));
    EXPECT_EQ(trial->ligatureLevel(2), uint32_t(cts::kLigatureNone));
    EXPECT_EQ(candidate.replaceFirst, 0u);
    EXPECT_EQ(candidate.replaceEnd, 7u);
    provider->release(it, candidate.atoms);
    EXPECT_FALSE(provider->next(it)) << "one soft hyphen, one candidate";
    provider->close(it);

    // The search looks strictly inside the word.
    record->begin(2, 7);
    EXPECT_FALSE(record->test());
}

TEST_F(ParagraphBuilderTest, TabStopsAreMeasuredFromTheLineAndDefaultEvery48PixelsFromTheOrigin)
{
    ParagraphSettings settings;
    settings.lineOffset = 10;
    auto p = build(text("a\tb", format("DejaVu Sans")), nullptr, settings);
    cts::TabStop stop;
    ASSERT_TRUE(p->tabResolver()->next(p->tabResolver()->context, 0, &stop));
    EXPECT_EQ(stop.position, 38 * 2048);
    EXPECT_EQ(stop.alignment, cts::kTabStart);
    p->tabResolver()->next(p->tabResolver()->context, 38 * 2048, &stop);
    EXPECT_EQ(stop.position, 86 * 2048);

    settings.tabStops = {{30, 1, u""}, {100, 3, u"."}};
    auto stops = build(text("12.5", format("DejaVu Sans")), nullptr, settings);
    const cts::TabResolver* const tabs = stops->tabResolver();
    tabs->next(tabs->context, 0, &stop);
    EXPECT_EQ(stop.position, 20 * 2048);
    EXPECT_EQ(stop.alignment, cts::kTabCentre);
    tabs->next(tabs->context, 20 * 2048, &stop);
    EXPECT_EQ(stop.position, 90 * 2048);
    EXPECT_EQ(stop.alignment, cts::kTabDecimal);
    const cts::DecimalProbe* const probe = stops->decimalProbe();
    EXPECT_FALSE(probe->startsToken(probe->context, 1));
    EXPECT_TRUE(probe->startsToken(probe->context, 2));
}

// The format's OpenType requests reach the shaper through the atoms and boundaries: a
// ligature level of "none" keeps "fi" two glyphs where "common" joins it, and kerning
// "off" keeps the pair's advance where "on" tightens it.
TEST_F(ParagraphBuilderTest, TheFormatsLigatureAndKerningRequestsReachShaping)
{
    auto shapedWith = [&](const char* value, const char* property) {
        auto p = build(text(value, format("DejaVu Sans", {{property, s(property[0] == 'l' ? "none" : "off")}})));
        auto q = build(text(value, format("DejaVu Sans", {{property, s(property[0] == 'l' ? "common" : "on")}})));
        return std::make_pair(shaped(*p), shaped(*q));
    };
    const auto [apart, joinedUp] = shapedWith("fi", "ligatureLevel");
    EXPECT_EQ(apart.substr(0, 2), "2 ");
    EXPECT_EQ(joinedUp.substr(0, 2), "1 ");
    const auto [loose, kerned] = shapedWith("AV", "kerning");
    EXPECT_NE(loose, kerned);
    EXPECT_GT(std::stoll(loose.substr(loose.rfind(' ') + 1)), std::stoll(kerned.substr(kerned.rfind(' ') + 1)));
}

// The memory purge drops the device fonts' tables, not the fonts: a paragraph built
// before it keeps its fonts in use and shapes after it as it did before.
TEST_F(ParagraphBuilderTest, DeviceFontsInUseSurviveTheMemoryPurge)
{
    ContentElementObject* const latin = text("Wave", format("DejaVu Sans"));
    ContentElementObject* const japanese = text(u(u"\u65E5\u672C"), format("Noto Sans CJK JP"));
    ContentElementObject* const root = group({latin, japanese});
    auto before = build(root);
    const std::string expected = shaped(*before);
    auto held = build(root);
    const std::vector<cts::Font*> fonts = held->fontsInUse();
    ASSERT_EQ(fonts.size(), 2u);
    cts::CoreServices* const services = player.textEngineServices();
    ASSERT_NE(services, nullptr);
    ASSERT_NE(fonts[0]->cmapSubtable, nullptr);
    services->oomCallback.statusChanged(Gelmo::MemoryStatus::ReleaseRequest, Gelmo::MemoryStatus::ReleaseRequest);
    EXPECT_EQ(fonts[0]->cmapSubtable, nullptr) << "the purge ran";
    EXPECT_EQ(shaped(*held), expected);
    EXPECT_EQ(held->fontsInUse(), fonts);
    EXPECT_EQ(fonts[0], fontOf("DejaVu Sans")) << "the cache answers the same font after the purge";
}

// An element without a graphic: newer content lays it out at its size as an inline
// object with no display object, older content leaves it out (its character index is
// still counted).
TEST_F(ParagraphBuilderTest, NewerContentPlacesAGraphicElementThatHasNoGraphic)
{
    auto* const empty = static_cast<ContentElementObject*>(make(
        pg::cid::GraphicElement, {nullObjectAtom, core.doubleToAtom(5), core.doubleToAtom(7),
                                  format("DejaVu Sans")->atom()}));
    ContentElementObject* const root = group({text("a", format("DejaVu Sans")), empty, text("b", format("DejaVu Sans"))});
    auto builtIn = [&](int32_t level) {
        auto* const calling = new (gc()) CodeContext(libraryEnv, CompatibilityFlags::create(gc(), level));
        std::unique_ptr<Paragraph> built;
        EXPECT_EQ(core.callInFrame(calling, [&] { built = Paragraph::build(toplevel, root, {}); }), nullptr);
        return built;
    };
    auto newer = builtIn(CompatibilityFlags::kCurrentLevel);
    ASSERT_NE(newer, nullptr);
    const cts::AtomStore* const st = newer->store();
    ASSERT_EQ(st->count, 3);
    const int32_t* const box = st->atoms[1].graphicBox;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(joined({st->kind(1), st->code(1), st->charIndex(1), st->charIndex(2), box[1], box[2],
                      int64_t(newer->graphics().size()), newer->graphics()[0] == empty}),
              "5 0 1 2 -14336 10240 1 1");

    auto older = builtIn(1);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(joined({older->store()->count, older->store()->charIndex(1), int64_t(older->graphics().size())}),
              "2 2 0");
}

} // namespace
} // namespace ovrik::test
