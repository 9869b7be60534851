// The glyph renderer front: one per process, published without a lock once made, the
// frame's ageing of both caches, image references, the older engine's `TextRenderer`
// calls, and the alignment values its sources take.
#include "player/glyphs/tests/GlyphFrontFixture.h"

#include "player/glyphs/CSMSettings.h"
#include "player/glyphs/SADFPath.h"
#include "player/core/TextEngineFontFace.h"

#include "player/core/GlyphAlignmentTable.h"

#include "player/display/ThreadLists.h"

#include "player/objects/ScriptAtom.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptServices.h"
#include "text/layout/CoreServices.h"
#include "tools/swfgen/OpenTypeWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace saffron {
namespace {

class GlyphFrontTest : public test::GlyphFrontFixture {
protected:
    // An image in the image cache under a key of its own, stamped `stamp`.
    GlyphImage* cachedImage(uint32_t id, uint32_t stamp)
    {
        GlyphImage* const image = createGlyphImage(front()->context(), 0, 2, 2, 0);
        uint32_t key[kImageKeyWords] = {id};
        int found = 0;
        void* const link = cacheTableLookup(front()->context(), front()->imageCache(), key, 1, &found, stamp);
        EXPECT_EQ(cacheTableInsert(front()->context(), front()->imageCache(), link, key, image, stamp), 0);
        image->refCount = 1;
        return image;
    }
    bool cached(uint32_t id)
    {
        uint32_t key[kImageKeyWords] = {id};
        int found = 0;
        cacheTableLookup(front()->context(), front()->imageCache(), key, 0, &found, 0);
        return found != 0;
    }

    // Calls method `method` of `TextRenderer` with `args`; the result comes back.
    vello::ScriptAtom call(uintptr_t method, std::vector<vello::ScriptAtom> args)
    {
        vello::ScriptAtom function;
        player().newNativeFunction(2150, uint32_t(method), false, function);
        for (auto at = args.rbegin(); at != args.rend(); ++at)
            player().stack().push(*at);
        player().scriptCalls().callMethod(function.object(), nullptr, player().scriptNames().names().m_emptyStringAtom,
                                          int32_t(args.size()), false, nullptr, 0, false);
        function.release();
        return player().stack().pop();
    }
    vello::ScriptAtom string(const char* text)
    {
        vello::ScriptAtom atom;
        atom.setCString(player(), text, 10);
        return atom;
    }
    vello::ScriptAtom number(double value)
    {
        vello::ScriptAtom atom;
        atom.setNumber(player(), value);
        return atom;
    }
    std::string text(const vello::ScriptAtom& value)
    {
        vello::VelloString out;
        player().scriptConversions().toVelloString(value, out);
        return out.c_str();
    }
    // A root movie for the calls, its root node's changed bit cleared.
    vello::ScriptPlayer* rootMovie()
    {
        vello::ScriptPlayer* const movie = textMovie(10, 1, {});
        EXPECT_EQ(movie->buildFrame(0), 0);
        player().m_rootPlayer.replace(movie);
        rootOf(movie)->flags &= ~vello::kNodeChanged;
        return movie;
    }
    ~GlyphFrontTest() override { player().m_rootPlayer.replace(nullptr); }

    // A DefineFont3 font (20,480 units an em) whose 'n' is two bars and 'l' one, all
    // standing on the baseline.
    vello::SCharacter* barsFont()
    {
        const auto bar = [](int32_t x) -> std::vector<swfgen::ShapeRecord> {
            swfgen::StyleChange start;
            start.moveTo = std::make_pair(x, 0);
            start.fill1 = 1;
            return {start, swfgen::StraightEdge{1400, 0}, swfgen::StraightEdge{0, -10240},
                    swfgen::StraightEdge{-1400, 0}, swfgen::StraightEdge{0, 10240}};
        };
        swfgen::tags::Font font;
        font.name = "Bars";
        swfgen::tags::Glyph l;
        l.code = 'l';
        l.outline = bar(2048);
        swfgen::tags::Glyph n;
        n.code = 'n';
        n.outline = bar(2048);
        const std::vector<swfgen::ShapeRecord> second = bar(8192);
        n.outline.insert(n.outline.end(), second.begin(), second.end());
        font.glyphs = {l, n};
        swfgen::Movie movie;
        movie.version = 10;
        movie.timeline.add(swfgen::tags::defineFont2(kFontId, font, true));
        movie.timeline.showFrame();
        vello::ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        return loaded->findCharacter(kFontId);
    }

    struct Alignment {
        std::array<float, 4> values;
        int32_t flags;
    };
    // The alignment a fresh source of the glyph takes from the front (over values left
    // from before).
    Alignment alignmentOf(vello::SCharacter* font, uint16_t code)
    {
        SADFPath path(front(), font, code);
        EXPECT_TRUE(path.loadSwfGlyph(&player())) << char(code);
        GlyphOutlineSource* const source = path.source();
        std::fill(std::begin(source->alignment), std::end(source->alignment), uint16_t(0x4600));
        source->alignmentFlags = 3;
        front()->loadAlignment(font, source, &player());
        Alignment got{};
        for (size_t i = 0; i < 4; ++i)
            got.values[i] = unpackCompactFloat(source->alignment[i]);
        got.flags = source->alignmentFlags;
        return got;
    }
};

TEST_F(GlyphFrontTest, SourcesTakeNoAlignmentWhileTheAnalysisIsOff)
{
    vello::SCharacter* const font = barsFont();
    EXPECT_FALSE(front()->analysesFonts()) << "off from construction";
    const Alignment got = alignmentOf(font, 'n');
    EXPECT_EQ(got.flags, 0);
    for (float value : got.values)
        EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(font->area.font.glyphAlignment, nullptr) << "no font is analysed";
}

TEST_F(GlyphFrontTest, WithTheAnalysisOnAFontIsAnalysedOnceAndItsSourcesTakeTheirValues)
{
    vello::SCharacter* const font = barsFont();
    front()->setAnalyseFontsForTesting(true);
    const Alignment n = alignmentOf(font, 'n');
    const vello::GlyphAlignmentTable* const table = font->area.font.glyphAlignment.get();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->glyphs.size(), 2u) << "every glyph of the font";
    EXPECT_EQ(n.flags, 3);
    EXPECT_NEAR(n.values[0], 102.4f / 1024, 0.01f) << "the first stem's left edge, in ems";
    EXPECT_NEAR(n.values[2], (409.6f - 102.4f) / 1024, 0.01f) << "the second stem's distance from it";

    const Alignment l = alignmentOf(font, 'l');
    EXPECT_EQ(font->area.font.glyphAlignment.get(), table) << "the font is analysed once";
    EXPECT_EQ(l.flags, 3);
    EXPECT_NEAR(l.values[0], 102.4f / 1024, 0.01f) << "'l' looks for no stem and takes the one the font pass found on it";
}

TEST_F(GlyphFrontTest, PlayersShareOneFrontAndReadItWithoutTheLock)
{
    const auto second = std::make_unique<vello::test::TimelinePlayer>(gc());
    EXPECT_FALSE(Vavuviz::existsForPlayer(second.get()));
    Vavuviz* const first = front();
    EXPECT_EQ(Vavuviz::forPlayer(second.get()), first);
    EXPECT_TRUE(Vavuviz::existsForPlayer(second.get()));

    // Another thread holds the front's lock: a read of the made front does not wait.
    GlyphGlobals& globals = *player().glyphGlobals();
    std::promise<void> held;
    std::promise<void> done;
    std::thread holder([&] {
        Gelmo::CriticalSectionGuard hold(globals.lock);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    auto read = std::async(std::launch::async, [&] { return Vavuviz::forPlayer(&player()); });
    const bool answered = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    done.set_value();
    holder.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(read.get(), first);
}

TEST_F(GlyphFrontTest, TheFrameAgesEntriesUnusedFor30SecondsAndKeepsHeldImages)
{
    GlyphImage* const held = cachedImage(1, 1000);
    cachedImage(2, 1000);
    cachedImage(3, 20000);
    held->refCount = 2; // a glyph still shows it

    // Before 30 s of frame time nothing is old enough.
    Vavuviz::ageForFrame(&player(), 20000);
    EXPECT_EQ(front()->m_now, 20000u);
    EXPECT_TRUE(cached(1) && cached(2) && cached(3));

    Vavuviz::ageForFrame(&player(), 35000);
    EXPECT_TRUE(cached(1)) << "held elsewhere";
    EXPECT_TRUE(cached(3)) << "used 15 s ago";
    held->refCount = 1;
    Vavuviz::ageForFrame(&player(), 35000);
    EXPECT_FALSE(cached(1));
    EXPECT_FALSE(cached(2));
    EXPECT_TRUE(cached(3));
}

TEST_F(GlyphFrontTest, AnInheritedGridFitReadsTheFrontsDefaultAsPixelFitting)
{
    vello::SObject* const text = textNode(textMovie(10, CSMSettings::kGridInherit, {}));
    front();
    EXPECT_EQ(text->getCSMSettings()->gridFitType(), CSMSettings::kGridPixel);
    EXPECT_EQ(CSMSettings::drawGridFitType(text), CSMSettings::kGridPixel);
}

TEST_F(GlyphFrontTest, AQueuedDefineFont4GlyphIsDrawnFromTheTextEnginesOutline)
{
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(swfgen::tags::defineFont4(
        5, "engine", false, false,
        swfgen::cffOpenTypeFont(TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", "A", "DejaVuSans", false, false)));
    movie.timeline.showFrame();
    vello::ScriptPlayer* const loaded = load(movie.build());
    ASSERT_EQ(loaded->buildFrame(0), 0);
    vello::SCharacter* const font4 = loaded->findCharacter(5);
    ASSERT_NE(font4, nullptr);
    // The player's globals install the text engine; this fixture has none.
    vello::installTextEngineFonts();
    struct Uninstall {
        vello::SCharacter* font;
        ~Uninstall()
        {
            font->releaseFontRuntime();
            vello::installFontEngine(nullptr);
            cts::CoreServices::setGlyphRecordHooks({});
        }
    } uninstall{font4};

    // Glyph 1, 'A', at 20 pixels, pixel-fitted.
    for (uint8_t gridFit : {uint8_t(1), uint8_t(0)}) {
        render::DensityGlyph glyph;
        glyph.request.font = font4;
        glyph.request.code = 1;
        glyph.request.size = 80;
        glyph.request.scaleX = glyph.request.scaleY = 1;
        glyph.request.gridFit = gridFit;
        glyph.request.movieVersion = 10;
        glyph.request.versionInForce = 10;
        glyph.request.fontHash = fontHash(font4);
        CSMEntry entry;
        entry.inside = 0.5f;
        entry.outside = -0.56f;
        ASSERT_TRUE(front()->renderQueuedGlyph(glyph, entry)) << int(gridFit);
        ASSERT_NE(glyph.image, nullptr);
        EXPECT_GE(glyph.right - glyph.left, 12) << "DejaVu's A is 0.68 em wide";
        EXPECT_LE(glyph.right - glyph.left, 24) << "with the image's margins";
        EXPECT_GE(glyph.bottom - glyph.top, 14) << "and 0.73 em high";
        front()->releaseGlyphImage(static_cast<GlyphImage*>(glyph.image));
    }
    render::DensityGlyph missing;
    missing.request.font = font4;
    missing.request.code = 7;
    missing.request.size = 80;
    missing.request.scaleX = missing.request.scaleY = 1;
    missing.request.movieVersion = missing.request.versionInForce = 10;
    EXPECT_FALSE(front()->renderQueuedGlyph(missing, CSMEntry{})) << "a glyph past the font's count";
}

TEST_F(GlyphFrontTest, ReleasingAnImageDropsOneReference)
{
    GlyphImage* const image = createGlyphImage(front()->context(), 0, 2, 2, 0);
    image->refCount = 2;
    front()->releaseGlyphImage(image);
    EXPECT_EQ(image->refCount.load(), 1u);
    front()->releaseGlyphImage(image); // the last one frees it
}

TEST_F(GlyphFrontTest, TheMaximumLevelTakesThreeFourOrSevenAndRedrawsOnAChange)
{
    vello::ScriptPlayer* const movie = rootMovie();
    vello::SObject* const root = rootOf(movie);
    struct Step {
        double value;
        int32_t want;
        bool redraws;
    };
    for (const Step& step : {Step{5, 4, false}, Step{7, 7, true}, Step{7, 7, false}, Step{3.9, 3, true}}) {
        root->flags &= ~vello::kNodeChanged;
        call(5, {number(step.value)});
        EXPECT_EQ(movie->m_textMaxLevel, step.want) << step.value;
        EXPECT_EQ((root->flags & vello::kNodeChanged) != 0, step.redraws) << step.value;
        EXPECT_EQ(player().scriptConversions().toNumber(call(4, {})), step.want);
    }
}

TEST_F(GlyphFrontTest, TheAntiAliasOverrideAndTheDisplayModeFromScript)
{
    vello::ScriptPlayer* const movie = rootMovie();
    struct Case {
        const char* set;
        int32_t stored;
        const char* read;
    };
    for (const Case& c : {Case{"on", 1, "on"}, Case{"ON", 0, "off"}, Case{"default", 999, "default"},
                          Case{"off", 0, "off"}}) {
        call(3, {string(c.set)});
        EXPECT_EQ(movie->m_textAntiAliasType, c.stored) << c.set;
        EXPECT_EQ(text(call(2, {})), c.read) << c.set;
    }

    // Asking for a sub-pixel display keeps grey glyphs.
    call(11, {string("lcd")});
    EXPECT_EQ(front()->m_displayMode, 0);
    EXPECT_EQ(text(call(10, {})), "crt");
}

// A display mode set from script, whatever it asks for, redraws the root of every
// display list of the player.
TEST_F(GlyphFrontTest, SettingTheDisplayModeRedrawsEveryList)
{
    vello::ScriptPlayer* const first = rootMovie();
    vello::ScriptPlayer* const second = textMovie(10, 1, {});
    ASSERT_EQ(second->buildFrame(0), 0);
    player().m_displayLists.make({[](vello::CorePlayer& p) {
                                      return new (p.gc(), Gelmo::GCAllocFlags::ContainsPointers)
                                          vello::DisplayListManager(p.gc());
                                  },
                                  [](vello::DisplayListManager* manager) { delete manager; }},
                                 player());
    for (vello::ScriptPlayer* movie : {first, second}) {
        player().m_displayLists->add(movie->display);
        movie->display->root.value()->flags &= ~vello::kNodeChanged;
    }
    call(11, {string("lcd")});
    for (vello::ScriptPlayer* movie : {first, second}) {
        EXPECT_NE(movie->display->root.value()->flags & vello::kNodeChanged, 0u);
        player().m_displayLists->remove(movie->display);
    }
    player().m_displayLists.reset();
}

TEST_F(GlyphFrontTest, AScriptTableForAStyleNotInTheListIsNormal)
{
    vello::ScriptPlayer* const movie = rootMovie();
    vello::ScriptObject* const rows = player().newArray(0);
    vello::ScriptAtom table = vello::ScriptAtom::fromWord(uintptr_t(rows) | vello::ScriptAtom::kObject);
    call(1, {string("Squares"), string("Bold"), string("light"), table});
    ASSERT_NE(movie->m_csmTables, nullptr);
    EXPECT_NE(movie->m_csmTables->find(vello::VelloString("Squares"), kStyleNormal), nullptr);
    EXPECT_EQ(movie->m_csmTables->find(vello::VelloString("Squares"), kStyleBold), nullptr);
    // Three arguments are not enough.
    call(1, {string("Other"), string("bold"), string("dark")});
    EXPECT_EQ(movie->m_csmTables->find(vello::VelloString("Other"), kStyleBold), nullptr);
}

} // namespace
} // namespace saffron
