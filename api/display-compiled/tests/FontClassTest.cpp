// Font through the real player-global block, over a movie of SWF 10 delivered into the
// fixture's own movie (so that its code's running movie embeds the fonts): a bold
// DefineFont4 font "Shared" with the glyphs "ab", a DefineFont2 "Shared" with a layout
// and the one code 'a', and a DefineFont2 "Bare" without a layout; a movie that a Loader
// of the fixture's movie loaded, with a DefineFont2 "Child".
#include "testsupport/AppUrlStream.h"
#include "testsupport/PlayerApiTest.h"

#include "api/display/LoaderObject.h"
#include "api/text/FontObject.h"
#include "player/core/FontEngine.h"
#include "player/core/SCharacter.h"
#include "player/core/TextEngineFontFace.h"
#include "player/display/DisplayList.h"
#include "player/host/CoreGlobals.h"
#include "player/movie/ClassBindingTables.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/OpenTypeWriter.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"
#include "testsupport/SecurityContexts.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/StringHolders.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr uint16_t kFont4Id = 1;
constexpr uint16_t kClassicId = 2;
constexpr uint16_t kBareId = 3;

swfgen::tags::Font squareFont(const char* name, char16_t code, bool layout)
{
    swfgen::tags::Font font;
    font.name = name;
    swfgen::tags::Glyph glyph;
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(2048, -2048);
    start.fill1 = 1;
    glyph.outline = {start, swfgen::StraightEdge{10240, 0}, swfgen::StraightEdge{0, -10240},
                     swfgen::StraightEdge{-10240, 0}, swfgen::StraightEdge{0, 10240}};
    glyph.code = code;
    glyph.advance = 14000;
    font.glyphs.push_back(glyph);
    if (layout)
        font.ascent = 16000;
    return font;
}

class FontClassTest : public PlayerApiTest {
protected:
    void SetUp() override
    {
        movie->swfVersion = 10;
        movie->actionScript3 = true;
        swfgen::Movie built;
        built.version = 10;
        built.timeline.add(swfgen::tags::defineFont4(
            kFont4Id, "Shared", true, false,
            swfgen::cffOpenTypeFont(TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", "ab", "DejaVuSans", false, false)));
        built.timeline.add(swfgen::tags::defineFont2(kClassicId, squareFont("Shared", 'a', true), true));
        built.timeline.add(swfgen::tags::defineFont2(kBareId, squareFont("Bare", 'a', false), true));
        built.timeline.showFrame();
        movie->securityContext = &context;
        vello::AppUrlStream(built.build()).deliver(*movie, 1 << 20);
        loadedList = vello::DisplayList::create(nullptr, gc());
        loadedList->player = &player;
        movie->setDisplayList(loadedList);
        ASSERT_EQ(movie->buildFrame(0), 0);
        m_font4 = movie->findCharacter(kFont4Id);
        ASSERT_NE(m_font4, nullptr);
        vello::installTextEngineFonts();
    }
    void TearDown() override
    {
        if (m_font4)
            m_font4->releaseFontRuntime();
        vello::installFontEngine(nullptr);
    }

    FontClass* fonts() { return static_cast<FontClass*>(toplevel->getPlayerClass(pg::cid::Font)); }
    std::string text(String* value)
    {
        if (!value)
            return "null";
        Utf8StringHolder held(value);
        return held.c_str();
    }
    // Each font of the list as "name style type", listed by the movie's code (or by the
    // code of `code`).
    std::vector<std::string> listed(bool devices = false, PlayerCodeContext* code = nullptr)
    {
        ArrayObject* list = nullptr;
        EXPECT_EQ(core.callInFrame(code ? code : movieContext, [&] { list = fonts()->enumerateFonts(devices); }),
                  nullptr);
        std::vector<std::string> out;
        for (uint32_t i = 0; list && i < list->getLength(); ++i) {
            auto* const font = static_cast<FontObject*>(atomPtr<ScriptObject>(list->getUintProperty(i)));
            out.push_back(text(font->get_fontName()) + " " + text(font->get_fontStyle()) + " " +
                          text(font->get_fontType()));
        }
        return out;
    }
    FontObject* enumerated(const std::string& description)
    {
        ArrayObject* list = nullptr;
        EXPECT_EQ(asMovie([&] { list = fonts()->enumerateFonts(false); }), nullptr);
        for (uint32_t i = 0; list && i < list->getLength(); ++i) {
            auto* const font = static_cast<FontObject*>(atomPtr<ScriptObject>(list->getUintProperty(i)));
            if (text(font->get_fontName()) + " " + text(font->get_fontStyle()) + " " + text(font->get_fontType()) ==
                description)
                return font;
        }
        return nullptr;
    }
    bool glyphs(FontObject* font, const char* characters)
    {
        bool answer = false;
        EXPECT_EQ(asMovie([&] { answer = font->hasGlyphs(str(characters)); }), nullptr) << characters;
        return answer;
    }

    vello::SCharacter* m_font4 = nullptr;
};

TEST_F(FontClassTest, TheMoviesFontsAreListedClassicFirstAndWithoutLayoutNot)
{
    EXPECT_EQ(listed(), (std::vector<std::string>{"Shared regular embedded", "Shared bold embeddedCFF"}));
    auto* const bare = static_cast<FontObject*>(construct(pg::cid::Font));
    ASSERT_NE(bare, nullptr);
    bare->describe(movie->findCharacter(kBareId));
    EXPECT_EQ(text(bare->get_fontName()) + text(bare->get_fontStyle()) + text(bare->get_fontType()), "nullnullnull")
        << "a DefineFont2 without a layout describes nothing";
}

TEST_F(FontClassTest, HasGlyphsAsksTheCodeTableOrTheEngine)
{
    FontObject* const classic = enumerated("Shared regular embedded");
    FontObject* const cff = enumerated("Shared bold embeddedCFF");
    ASSERT_TRUE(classic && cff);
    struct Case {
        FontObject* font;
        const char* characters;
        bool has;
    } const cases[] = {
        {classic, "", true}, {classic, "a", true}, {classic, "aa", true}, {classic, "ab", false},
        {cff, "", true},     {cff, "ab", true},    {cff, "abz", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glyphs(c.font, c.characters), c.has) << (c.font == cff ? "cff " : "classic ") << c.characters;
    auto* const made = static_cast<FontObject*>(construct(pg::cid::Font));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(glyphs(made, "")) << "a new Font has no definition";
    EXPECT_EQ(errorIdOf(asMovie([&] { made->hasGlyphs(nullptr); })), 2007);
}

TEST_F(FontClassTest, RegisteredFontsAreOneEntryAKeyUntilTheirMovieGoes)
{
    EXPECT_EQ(errorIdOf(asMovie([&] { fonts()->registerFont(nullptr); })), 2007);
    EXPECT_EQ(errorIdOf(asMovie([&] { fonts()->registerFont(fonts()); })), 1508) << "no definition is bound";

    // The movie's symbol class table binds the classic font to the Font class itself.
    toplevel->addScriptPlayer(movie);
    vello::ClassBindingTables* const bindings = movieClassBindings(movie);
    ASSERT_TRUE(bindings && bindings->weakKeys.value() && bindings->weakValues.value());
    bindings->bindClass(movie->findCharacter(kClassicId), fonts());
    ASSERT_NE(toplevel->findCharacterDefinition(fonts()->ivtable()->traits(), PlayerToplevel::kAnyKind), nullptr);
    ASSERT_EQ(errorIdOf(asMovie([&] {
                  fonts()->registerFont(fonts());
                  fonts()->registerFont(fonts());
              })),
              0);
    EXPECT_EQ(fonts()->registry(false)->getLength(), 1u) << "a class registered twice is one entry";
    EXPECT_EQ(listed(), (std::vector<std::string>{"Shared regular embedded", "Shared bold embeddedCFF",
                                                  "Shared regular embedded"}));
    ASSERT_TRUE(toplevel->removeScriptPlayer(movie));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Shared regular embedded", "Shared bold embeddedCFF"}))
        << "the unloaded movie's registered font is gone";
    EXPECT_EQ(fonts()->registry(false)->getLength(), 0u);
}

TEST_F(FontClassTest, AChildMoviesFontsFollowItsLoadersMovie)
{
    swfgen::Movie built;
    built.version = 10;
    built.timeline.add(swfgen::tags::defineFont2(1, squareFont("Child", 'c', true), true));
    built.timeline.showFrame();
    vello::ScriptPlayer* const child = loadScript3Movie(built.build());
    child->nextMovie = player.loading().m_movieList;
    player.loading().m_movieList = child;
    const std::vector<std::string> own = {"Shared regular embedded", "Shared bold embeddedCFF"};
    EXPECT_EQ(listed(), own) << "a movie no Loader of the running movie loaded is no child";

    auto* const loader = dynamic_cast<LoaderObject*>(construct(pg::cid::Loader));
    ASSERT_NE(loader, nullptr);
    child->loaderObject = loader;
    EXPECT_EQ(listed(), (std::vector<std::string>{"Shared regular embedded", "Shared bold embeddedCFF",
                                                  "Child regular embedded"}));
    child->loaderObject = nullptr;
    player.loading().m_movieList = child->nextMovie;
    child->nextMovie = nullptr;
}

TEST_F(FontClassTest, TheAdministratorsRuleKeepsDeviceFontsFromAllButTheApplicationSandbox)
{
    const auto devices = [](const std::vector<std::string>& fonts) {
        return std::count_if(fonts.begin(), fonts.end(), [](const std::string& font) {
            return font.size() > 7 && font.compare(font.size() - 7, 7, " device") == 0;
        });
    };
    vello::test::TestSecurityContexts contexts(player);
    auto* const application = new (gc()) PlayerCodeContext(
        libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
    const auto remoteUnruled = devices(listed(true));
    ASSERT_GT(remoteUnruled, 0) << "the machine has device fonts";

    vello::CoreGlobals configuration;
    configuration.disableDeviceFontEnumeration = true;
    player.testFontConfiguration = &configuration;
    EXPECT_EQ(devices(listed(true)), 0) << "a remote movie gets no device font";
    EXPECT_EQ(listed(true), (std::vector<std::string>{"Shared regular embedded", "Shared bold embeddedCFF"}));
    EXPECT_EQ(devices(listed(true, application)), remoteUnruled) << "the application sandbox gets them all";
    player.testFontConfiguration = nullptr;
}

} // namespace
} // namespace ovrik::test
