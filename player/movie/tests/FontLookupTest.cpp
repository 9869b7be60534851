// A movie's embedded fonts found by name and style: the exact key, the substitutions
// from SWF 9, the movies it imports from and the script-3 font classes.

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/host/CorePlayer.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

constexpr int32_t kRegular = 0;
constexpr int32_t kBold = 1;
constexpr int32_t kItalic = 2;
constexpr int32_t kSmallText = 0x40;

// Registers `font` under `name` in `style` as the font tags do.
void registerFont(VarHashTable& table, const char* name, int32_t style, SCharacter* font)
{
    char* key = concatCStrings(" ", name);
    key[0] = char(32 + style);
    table.insert(key, reinterpret_cast<HashTable::Word>(font));
}

void importsFrom(ScriptPlayer& importer, ScriptPlayer& exporter)
{
    importer.addImportSource(&exporter);
}

class FontClassPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    SCharacter* findFontClassCharacter(ScriptPlayer*, const char* className, bool font4) override
    {
        asked.push_back(std::string(className) + (font4 ? " (4)" : ""));
        return className == answered ? answer : nullptr;
    }
    std::vector<std::string> asked;
    std::string answered;
    SCharacter* answer = nullptr;
};

class FontLookupTest : public test::ProcessHeapTest {
protected:
    SCharacter bold{};
    SCharacter italic{};
    SCharacter other{};
    SCharacter small{};
};

TEST_F(FontLookupTest, SubstitutionsStartAtSwfNine)
{
    struct Row {
        const char* name;
        int32_t version;
        int32_t style;
        bool substitute;
        SCharacter* expected;
    };
    const Row rows[] = {
        {"SWF 8: only the exact style", 8, kRegular, true, nullptr},
        {"SWF 8: the exact style", 8, kBold, true, &bold},
        {"SWF 9: regular falls back to bold", 9, kRegular, true, &bold},
        {"SWF 9: bold italic falls back to bold before italic", 9, 3, true, &bold},
        {"SWF 9 without substitution", 9, kRegular, false, nullptr},
        {"the small-text mark stays in the key", 9, kRegular | kSmallText, true, &small},
        {"the small-text mark is not substituted away", 9, kItalic | kSmallText, true, &small},
    };
    for (const Row& row : rows) {
        ScriptPlayer movie;
        movie.swfVersion = row.version;
        registerFont(movie.fonts, "Sans", kBold, &bold);
        registerFont(movie.fonts, "Sans", kBold | kSmallText, &small);
        EXPECT_EQ(movie.findFontByStyle("Sans", row.style, false, row.substitute), row.expected) << row.name;
        EXPECT_EQ(movie.findFontByStyle("Sans", row.style, true, row.substitute), nullptr) << row.name;
    }
}

TEST_F(FontLookupTest, ImportSourcesComeAfterTheMoviesOwnFontsAndMutualImportsEnd)
{
    ScriptPlayer movie;
    ScriptPlayer library;
    movie.swfVersion = 9;
    library.swfVersion = 9;
    importsFrom(movie, library);
    importsFrom(library, movie);
    registerFont(library.fonts, "Sans", kItalic, &italic);
    registerFont(library.fonts, "Serif", kRegular, &other);
    // Without substitution the import source is still searched, for the exact style.
    EXPECT_EQ(movie.findFontByStyle("Sans", kItalic, false, false), &italic);
    EXPECT_EQ(movie.findFontByStyle("Sans", kRegular, false, false), nullptr);
    EXPECT_EQ(movie.findFontByStyle("Sans", kRegular, false, true), &italic);
    registerFont(movie.fonts, "Serif", kBold, &bold);
    EXPECT_EQ(movie.findFontByStyle("Serif", kRegular, false, true), &bold);
    EXPECT_EQ(movie.findFontByStyle("Mono", kRegular, false, true), nullptr);
}

TEST_F(FontLookupTest, ScriptThreeMoviesAskForTheirFontClasses)
{
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    FontClassPlayer player(&gc);
    ScriptPlayer movie(&player);
    movie.swfVersion = 10;
    movie.actionScript3 = true;
    player.answered = "Sans italic";
    player.answer = &italic;
    EXPECT_EQ(movie.findFontByStyle("Sans", kBold, true, false), nullptr);
    EXPECT_EQ(player.asked, (std::vector<std::string>{"Sans bold (4)"}));
    player.asked.clear();
    // Bold: regular, bold italic, then italic.
    EXPECT_EQ(movie.findFontByStyle("Sans", kBold, false, true), &italic);
    EXPECT_EQ(player.asked, (std::vector<std::string>{"Sans bold", "Sans regular", "Sans boldItalic", "Sans italic"}));

    ScriptThread timeline;
    ScriptPlayer alternative;
    alternative.swfVersion = 8;
    registerFont(alternative.fonts, "Mono", kRegular, &other);
    timeline.player = &movie;
    timeline.altPlayer = &alternative;
    EXPECT_EQ(timeline.findFontByStyle("Mono", kRegular, false), &other);
}

} // namespace
} // namespace vello
