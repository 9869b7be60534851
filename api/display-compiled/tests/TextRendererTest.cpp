// The text enumerations' values, and TextRenderer's statics over the root movie's text
// rendering settings and its cutoff tables, through the real player-global block.
#include "testsupport/PlayerApiTest.h"

#include "api/text/TextRendererClass.h"
#include "player/display/SObject.h"
#include "player/glyphs/CSMTables.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/exec/BindingOperations.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class TextRendererTest : public PlayerApiTest {
protected:
    TextRendererTest() { player.m_rootMovie = movie; }
    ~TextRendererTest() override { player.m_rootMovie = nullptr; }

    ClassClosure* renderer() { return toplevel->getPlayerClass(pg::cid::TextRenderer); }
    Atom read(uint32_t cid, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(toplevel->getPlayerClass(cid)->atom(), str(name)); }),
                  nullptr)
            << name;
        return value;
    }
    int32_t write(const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(renderer(), str(name), value); }));
    }
    std::string text(Atom value)
    {
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
    ScriptObject* row(double size, double inside, double outside)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::CSMSettings), "nnn", size,
                                                       inside, outside);
                  }),
                  nullptr);
        return made;
    }
    ArrayObject* rows(const std::vector<ScriptObject*>& objects)
    {
        ArrayObject* const array = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        for (ScriptObject* object : objects) {
            const Atom atom = object->atom();
            array->push(&atom, 1);
        }
        return array;
    }
    int32_t setTable(const char* font, const char* style, const char* color, ArrayObject* table)
    {
        auto* const cls = static_cast<TextRendererClass*>(renderer());
        return errorIdOf(asMovie([&] {
            cls->setAdvancedAntiAliasingTable(font ? str(font) : nullptr, style ? str(style) : nullptr,
                                              color ? str(color) : nullptr, table);
        }));
    }
    // The sizes and colour types of a table of the root movie, as "size/colour" words.
    std::string entries(const char* font, int32_t style)
    {
        const saffron::CSMTable* const table = movie->m_csmTables ? movie->m_csmTables->find(font, style) : nullptr;
        if (!table)
            return "(none)";
        std::string all;
        for (const saffron::CSMEntry& e : table->entries())
            all += (all.empty() ? "" : " ") + std::to_string(int(e.size)) + "/" + std::to_string(e.colorType);
        return all;
    }
};

TEST_F(TextRendererTest, TheEnumerationsHoldTheirTexts)
{
    struct Case {
        uint32_t cid;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {pg::cid::AntiAliasType, "NORMAL", "normal"},        {pg::cid::AntiAliasType, "ADVANCED", "advanced"},
        {pg::cid::FontStyle, "REGULAR", "regular"},          {pg::cid::FontStyle, "BOLD_ITALIC", "boldItalic"},
        {pg::cid::FontType, "EMBEDDED_CFF", "embeddedCFF"},  {pg::cid::FontType, "DEVICE", "device"},
        {pg::cid::GridFitType, "NONE", "none"},              {pg::cid::GridFitType, "SUBPIXEL", "subpixel"},
        {pg::cid::TextColorType, "DARK_COLOR", "dark"},      {pg::cid::TextColorType, "LIGHT_COLOR", "light"},
        {pg::cid::TextDisplayMode, "LCD", "lcd"},            {pg::cid::TextDisplayMode, "DEFAULT", "default"},
        {pg::cid::TextFieldAutoSize, "NONE", "none"},        {pg::cid::TextFieldAutoSize, "CENTER", "center"},
        {pg::cid::TextFieldType, "INPUT", "input"},          {pg::cid::TextFieldType, "DYNAMIC", "dynamic"},
        {pg::cid::TextFormatAlign, "JUSTIFY", "justify"},    {pg::cid::TextFormatAlign, "LEFT", "left"},
        {pg::cid::TextFormatDisplay, "INLINE", "inline"},    {pg::cid::TextFormatDisplay, "BLOCK", "block"},
        {pg::cid::TextInteractionMode, "NORMAL", "normal"},  {pg::cid::TextInteractionMode, "SELECTION", "selection"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(read(c.cid, c.name)), c.value) << c.name;
    EXPECT_EQ(text(read(pg::cid::TextFieldAutoSize, "NONE")), text(read(pg::cid::GridFitType, "NONE")));
    ScriptObject* made = construct(pg::cid::TextFieldAutoSize);
    ASSERT_NE(made, nullptr) << "an enumeration can be constructed";
}

TEST_F(TextRendererTest, TheStaticsReadAndStoreTheRootMoviesSettings)
{
    EXPECT_EQ(text(read(pg::cid::TextRenderer, "antiAliasType")), "default");
    EXPECT_EQ(text(read(pg::cid::TextRenderer, "maxLevel")), "4");
    EXPECT_EQ(write("displayMode", stringAtom(str("lcd"))), 0);
    EXPECT_EQ(text(read(pg::cid::TextRenderer, "displayMode")), "crt");

    struct Case {
        const char* set;
        const char* reads;
        int32_t stored;
    };
    const Case cases[] = {{"on", "on", 1}, {"advanced", "off", 0}, {"default", "default", 999}, {"ON", "off", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(write("antiAliasType", stringAtom(str(c.set))), 0) << c.set;
        EXPECT_EQ(text(read(pg::cid::TextRenderer, "antiAliasType")), c.reads) << c.set;
        EXPECT_EQ(movie->m_textAntiAliasType, c.stored) << c.set;
    }
    EXPECT_EQ(write("antiAliasType", nullObjectAtom), 2007);
}

TEST_F(TextRendererTest, OnlyANewAcceptedLevelIsStoredAndRedraws)
{
    vello::SObject* const root =
        new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
    root->setCharacter(nullptr);
    movie->rootObject = root;
    struct Case {
        int32_t set;
        int32_t level;
        bool redraws;
    };
    const Case cases[] = {{5, 4, false}, {4, 4, false}, {7, 7, true}, {7, 7, false}, {3, 3, true}, {-1, 3, false}};
    for (const Case& c : cases) {
        root->flags = 0;
        EXPECT_EQ(write("maxLevel", intToAtom(gc(), c.set)), 0) << c.set;
        EXPECT_EQ(movie->m_textMaxLevel, c.level) << c.set;
        EXPECT_EQ((root->flags & 1) != 0, c.redraws) << c.set;
    }
    movie->rootObject = nullptr;
}

TEST_F(TextRendererTest, ATableReplacesTheFontsRowsOnlyWhenEveryRowIsACSMSettings)
{
    EXPECT_EQ(setTable("Verdana", "bold", "dark", rows({row(10, 0.3, -0.4), row(20, 0.5, -0.5)})), 0);
    EXPECT_EQ(entries("Verdana", saffron::kStyleBold), "10/0 20/0");
    const saffron::CSMEntry& first = movie->m_csmTables->find("Verdana", saffron::kStyleBold)->entries()[0];
    EXPECT_EQ(first.insideCutoff, 0.3f);
    EXPECT_EQ(first.outsideCutoff, -0.4f);
    EXPECT_EQ(first.unit, 1.0f);

    ScriptObject* const plain = toplevel->objectClass()->createInstance();
    EXPECT_EQ(setTable("Verdana", "bold", "light", rows({row(12, 0.3, -0.4), plain})), 2005);
    EXPECT_EQ(entries("Verdana", saffron::kStyleBold), "10/0 20/0") << "nothing of a refused table is stored";

    EXPECT_EQ(setTable("Verdana", "bold", "light", rows({row(12, 0.3, -0.4)})), 0);
    EXPECT_EQ(entries("Verdana", saffron::kStyleBold), "12/1") << "the second table replaces the first";
    EXPECT_EQ(setTable("Verdana", "bold", "light", nullptr), 0);
    EXPECT_EQ(entries("Verdana", saffron::kStyleBold), "12/1") << "a null table keeps the font's table";

    struct Style {
        const char* name;
        int32_t style;
    };
    const Style styles[] = {{"italic", saffron::kStyleItalic}, {"boldItalic", saffron::kStyleBoldItalic},
                            {"Bold", saffron::kStyleNormal}, {"regular", saffron::kStyleNormal}};
    for (const Style& s : styles) {
        EXPECT_EQ(setTable("Georgia", s.name, "dark", rows({row(8, 0.1, -0.7)})), 0) << s.name;
        EXPECT_EQ(entries("Georgia", s.style), "8/0") << s.name;
    }

    EXPECT_EQ(setTable(nullptr, "bold", "dark", nullptr), 2007);
    EXPECT_EQ(setTable("Verdana", nullptr, "dark", nullptr), 2007);
    EXPECT_EQ(setTable("Verdana", "bold", nullptr, nullptr), 2007);
}

} // namespace
} // namespace ovrik::test
