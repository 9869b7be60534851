// TextFormat through the real player-global block: its compiled constructor, its native
// accessors, the value classes' constructors, and a field's format operations over a
// node-less field's engine.
#include "testsupport/PlayerApiTest.h"

#include "api/text/TextFormatObject.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/script3/PlayerToplevel.h"
#include "player/textfields/RichEdit.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/exec/BindingOperations.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using vello::TextFormatRecord;

class TextFormatTest : public PlayerApiTest {
protected:
    ~TextFormatTest() override
    {
        for (vello::ScriptPlayer* movie : m_movies) {
            movie->~ScriptPlayer();
            Gelmo::GCAllocBase::free(movie);
        }
    }

    // An object of class `cid` made by its class with `args`, as `new` in script does.
    ScriptObject* construct(uint32_t cid, std::vector<Atom> args)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = constructRaw(cid, args); }), nullptr) << "class " << cid;
        return made;
    }
    ScriptObject* constructRaw(uint32_t cid, std::vector<Atom> args)
    {
        ClassClosure* const cls = playerToplevel()->getPlayerClass(cid);
        switch (args.size()) {
        case 0:
            return playerToplevel()->constructObject(cls, "");
        case 3:
            return playerToplevel()->constructObject(cls, "aaa", args[0], args[1], args[2]);
        case 4:
            return playerToplevel()->constructObject(cls, "aaaa", args[0], args[1], args[2], args[3]);
        case 6:
            return playerToplevel()->constructObject(cls, "aaaaaa", args[0], args[1], args[2], args[3], args[4],
                                                     args[5]);
        default:
            ADD_FAILURE() << "no signature of " << args.size() << " values";
            return nullptr;
        }
    }
    TextFormatObject* format() { return constructed({}); }
    // A TextFormat made by its constructor with `args`; the rest take their defaults.
    TextFormatObject* constructed(std::vector<Atom> args)
    {
        TextFormatObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = constructedRaw(args); }), nullptr);
        return made;
    }
    TextFormatObject* constructedRaw(std::vector<Atom> args)
    {
        args.resize(13, nullObjectAtom);
        ClassClosure* const cls = playerToplevel()->getPlayerClass(pg::cid::TextFormat);
        return static_cast<TextFormatObject*>(playerToplevel()->constructObject(
            cls, "aaaaaaaaaaaaa", args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8],
            args[9], args[10], args[11], args[12]));
    }

    // The number of the error `body` raised; 0 for none.
    int32_t errorOf(const std::function<void()>& body) { return errorIdOf(asMovie(body)); }

    vello::ScriptPlayer* newMovie(int32_t version)
    {
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(&player);
        m_movies.push_back(movie);
        movie->swfVersion = version;
        return movie;
    }

    // A node-less field of SWF `version` holding `text`, every character of one format.
    vello::RichEdit* field(const std::u16string& text, int32_t version = 8)
    {
        vello::ScriptPlayer* const movie = newMovie(version);
        vello::CTECharFormat base;
        base.init("serif", -240, 0, render::SRGB{0xff000000}, version);
        auto* made = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) vello::RichEdit(movie, &base);
        made->m_swfVersion = version;
        const auto charFormat = uint16_t(made->internCharFormat(base));
        const auto paraFormat = uint16_t(made->internParaFormat(vello::EParaFormat()));
        for (char16_t c : text) {
            const vello::EChar record{uint16_t(c), charFormat, paraFormat};
            vello::ELine& last = *made->line(made->lineCount() - 1);
            last.insertChars(last.length(), &record, 1, false);
        }
        return made;
    }

    // The same on a display node of its own, its text in lines split after each LF.
    vello::RichEdit* placedField(const std::u16string& text)
    {
        auto* timeline = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptThread(&player);
        timeline->player = newMovie(8);
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        node->setTimeline(timeline);
        auto* made = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) vello::RichEdit(node);
        made->m_swfVersion = 8;
        vello::CTECharFormat base;
        base.init("serif", -240, 0, render::SRGB{0xff000000}, 8);
        const auto charFormat = uint16_t(made->internCharFormat(base));
        const auto paraFormat = uint16_t(made->internParaFormat(vello::EParaFormat()));
        for (char16_t c : text) {
            const vello::EChar record{uint16_t(c), charFormat, paraFormat};
            vello::ELine& last = *made->line(made->lineCount() - 1);
            last.insertChars(last.length(), &record, 1, false);
            if (c == u'\n')
                made->insertLine(made->lineCount());
        }
        return made;
    }

    Atom getter(uint32_t id, TextFormatObject* object) { return call(id, object); }
    PlayerToplevel* playerToplevel() { return toplevel; }
    Atom call(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = callMethod(id, receiver, args); }), nullptr) << "method " << id;
        return result;
    }
    // Lets the call's error through to the caller's errorOf.
    Atom raw(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {}) { return callMethod(id, receiver, args); }
    Atom str(const char* text) { return stringAtom(PlayerApiTest::str(text)); }
    std::string text(Atom value)
    {
        if (!isString(value))
            return isNull(value) ? "<null>" : "<other>";
        return coretest::text(atomPtr<String>(value));
    }

    std::vector<vello::ScriptPlayer*> m_movies;
};

// The getters of every attribute, and whether a new format reads null there.
struct Getter {
    const char* name;
    uint32_t id;
};
const Getter kGetters[] = {
    {"align", pg::mid::TextFormat_get_align},           {"blockIndent", pg::mid::TextFormat_get_blockIndent},
    {"bold", pg::mid::TextFormat_get_bold},             {"bullet", pg::mid::TextFormat_get_bullet},
    {"color", pg::mid::TextFormat_get_color},           {"font", pg::mid::TextFormat_get_font},
    {"indent", pg::mid::TextFormat_get_indent},         {"italic", pg::mid::TextFormat_get_italic},
    {"kerning", pg::mid::TextFormat_get_kerning},       {"leading", pg::mid::TextFormat_get_leading},
    {"leftMargin", pg::mid::TextFormat_get_leftMargin}, {"letterSpacing", pg::mid::TextFormat_get_letterSpacing},
    {"rightMargin", pg::mid::TextFormat_get_rightMargin}, {"size", pg::mid::TextFormat_get_size},
    {"tabStops", pg::mid::TextFormat_get_tabStops},     {"target", pg::mid::TextFormat_get_target},
    {"underline", pg::mid::TextFormat_get_underline},   {"url", pg::mid::TextFormat_get_url},
};

TEST_F(TextFormatTest, ANewFormatReadsNullEverywhereButDisplay)
{
    for (TextFormatObject* made : {format(), constructed({undefinedAtom})}) {
        for (const Getter& g : kGetters)
            EXPECT_TRUE(isNull(getter(g.id, made))) << g.name;
        EXPECT_EQ(text(getter(pg::mid::TextFormat_get_display, made)), "block");
        EXPECT_EQ(made->record().m_setMask, 0u);
    }
}

TEST_F(TextFormatTest, SettersConvertAndNullUnsets)
{
    struct Case {
        const char* what;
        uint32_t setter;
        Atom value;
        uint32_t getter;
        std::function<void(Atom)> check;
    };
    auto isInt = [](int32_t expected) {
        return [expected](Atom read) { EXPECT_EQ(read, makeIntAtom(expected)); };
    };
    auto readsNull = [](Atom read) { EXPECT_TRUE(isNull(read)); };
    TextFormatObject* const made = format();
    const Case cases[] = {
        {"size 12.5 rounds to even", pg::mid::TextFormat_set_size, core.doubleToAtom(12.5), pg::mid::TextFormat_get_size,
         isInt(12)},
        {"size 13.5 rounds to even", pg::mid::TextFormat_set_size, core.doubleToAtom(13.5), pg::mid::TextFormat_get_size,
         isInt(14)},
        {"size null unsets", pg::mid::TextFormat_set_size, nullObjectAtom, pg::mid::TextFormat_get_size, readsNull},
        {"leftMargin 2.5", pg::mid::TextFormat_set_leftMargin, core.doubleToAtom(2.5), pg::mid::TextFormat_get_leftMargin,
         isInt(2)},
        {"indent undefined unsets", pg::mid::TextFormat_set_indent, undefinedAtom, pg::mid::TextFormat_get_indent,
         readsNull},
        {"color of a string", pg::mid::TextFormat_set_color, str("255"), pg::mid::TextFormat_get_color, isInt(255)},
        {"bold of 1", pg::mid::TextFormat_set_bold, makeIntAtom(1), pg::mid::TextFormat_get_bold,
         [](Atom read) { EXPECT_EQ(read, trueAtom); }},
        {"kerning of \"\"", pg::mid::TextFormat_set_kerning, str(""), pg::mid::TextFormat_get_kerning,
         [](Atom read) { EXPECT_EQ(read, falseAtom); }},
        {"letterSpacing stays a Number", pg::mid::TextFormat_set_letterSpacing, core.doubleToAtom(0.125),
         pg::mid::TextFormat_get_letterSpacing, [](Atom read) { EXPECT_EQ(AvmCore::toNumber(read), 0.125); }},
        {"align right", pg::mid::TextFormat_set_align, str("right"), pg::mid::TextFormat_get_align,
         [&](Atom read) { EXPECT_EQ(text(read), "right"); }},
        {"a font stops at its first markup character", pg::mid::TextFormat_set_font, str("abcde<x"),
         pg::mid::TextFormat_get_font, [&](Atom read) { EXPECT_EQ(text(read), "abcde"); }},
        {"display table reads null", pg::mid::TextFormat_set_display, str("table"), pg::mid::TextFormat_get_display,
         readsNull},
        {"display inline", pg::mid::TextFormat_set_display, str("inline"), pg::mid::TextFormat_get_display,
         [&](Atom read) { EXPECT_EQ(text(read), "inline"); }},
        {"url null unsets", pg::mid::TextFormat_set_url, nullObjectAtom, pg::mid::TextFormat_get_url, readsNull},
    };
    for (const Case& c : cases) {
        call(c.setter, made, {c.value});
        SCOPED_TRACE(c.what);
        c.check(call(c.getter, made));
    }

    EXPECT_EQ(errorOf([&] { raw(pg::mid::TextFormat_set_display, made, {nullObjectAtom}); }), 2007);
    EXPECT_EQ(errorOf([&] { raw(pg::mid::TextFormat_set_align, made, {str("middle")}); }), 2008);
    EXPECT_EQ(text(call(pg::mid::TextFormat_get_align, made)), "right") << "a refused value changes nothing";
    call(pg::mid::TextFormat_set_align, made, {nullObjectAtom});
    EXPECT_TRUE(isNull(call(pg::mid::TextFormat_get_align, made)));
}

TEST_F(TextFormatTest, TabStopsAreRoundedCopiesAndAnEmptyArrayLeavesTheBit)
{
    auto array = [&](std::vector<Atom> values) {
        ArrayObject* made = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        made->push(values.data(), uint32_t(values.size()));
        return made;
    };
    TextFormatObject* const fresh = format();
    call(pg::mid::TextFormat_set_tabStops, fresh, {array({})->atom()});
    EXPECT_EQ(call(pg::mid::TextFormat_get_tabStops, fresh), nullObjectAtom) << "[] on a fresh format";

    TextFormatObject* const made = format();
    call(pg::mid::TextFormat_set_tabStops, made, {array({core.doubleToAtom(10.4), core.doubleToAtom(20.6)})->atom()});
    const Atom read = call(pg::mid::TextFormat_get_tabStops, made);
    ArrayObject* const stops = playerToplevel()->asArray(read);
    ASSERT_NE(stops, nullptr);
    ASSERT_EQ(stops->getLength(), 2u);
    EXPECT_EQ(stops->getUintProperty(0), makeIntAtom(10));
    EXPECT_EQ(stops->getUintProperty(1), makeIntAtom(21));
    EXPECT_NE(call(pg::mid::TextFormat_get_tabStops, made), read) << "each read is a new Array";

    call(pg::mid::TextFormat_set_tabStops, made, {array({})->atom()});
    EXPECT_EQ(made->record().tabStopCount(), 0);
    EXPECT_TRUE(made->record().isSet(TextFormatRecord::kTabStops)) << "an empty Array leaves the bit";
    call(pg::mid::TextFormat_set_tabStops, made, {nullObjectAtom});
    EXPECT_EQ(call(pg::mid::TextFormat_get_tabStops, made), nullObjectAtom);

    ArrayObject* const endless = array({});
    endless->setLength(0xFFFFFFFFu);
    EXPECT_EQ(errorOf([&] { raw(pg::mid::TextFormat_set_tabStops, made, {endless->atom()}); }), 1000)
        << "a length no buffer can take is out of memory, not the end of the process";
}

TEST_F(TextFormatTest, TheConstructorSetsWhatIsNeitherNullNorUndefined)
{
    struct Case {
        const char* what;
        std::vector<Atom> args;
        uint32_t mask;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"a font, a size and a colour", {str("Arial"), makeIntAtom(12), makeIntAtom(0xff0000)},
         TextFormatRecord::kFont | TextFormatRecord::kSize | TextFormatRecord::kColor},
        {"false is not null", {nullObjectAtom, nullObjectAtom, nullObjectAtom, falseAtom}, TextFormatRecord::kBold},
        {"\"\" and 0 are given", {str(""), makeIntAtom(0)}, TextFormatRecord::kFont | TextFormatRecord::kSize},
        {"undefined leaves a property unset", {undefinedAtom, undefinedAtom, undefinedAtom, undefinedAtom,
                                                undefinedAtom, undefinedAtom, undefinedAtom, undefinedAtom,
                                                undefinedAtom, undefinedAtom, undefinedAtom, undefinedAtom,
                                                makeIntAtom(3)},
         TextFormatRecord::kLeading},
    };
    for (const Case& c : cases) {
        TextFormatObject* const made = constructed(c.args);
        EXPECT_EQ(made->record().m_setMask, c.mask) << c.what;
    }
    TextFormatObject* const three = constructed({str("Arial"), makeIntAtom(12), makeIntAtom(0xff0000)});
    EXPECT_EQ(text(call(pg::mid::TextFormat_get_font, three)), "Arial");
    EXPECT_EQ(call(pg::mid::TextFormat_get_size, three), makeIntAtom(12));
    EXPECT_EQ(call(pg::mid::TextFormat_get_bold, three), nullObjectAtom);
    EXPECT_EQ(call(pg::mid::TextFormat_get_bold, constructed({nullObjectAtom, nullObjectAtom, nullObjectAtom, falseAtom})),
              falseAtom);
    EXPECT_EQ(text(call(pg::mid::TextFormat_get_font, constructed({str("")}))), "");

    std::vector<Atom> badAlign(8, nullObjectAtom);
    badAlign.push_back(str("middle"));
    EXPECT_EQ(errorOf([&] { constructedRaw(badAlign); }), 2008);
}

TEST_F(TextFormatTest, ValueClassesKeepTheirArgumentsInOrder)
{
    std::vector<Atom> six;
    for (int32_t i = 1; i <= 6; ++i)
        six.push_back(makeIntAtom(i));
    ScriptObject* const metrics = construct(pg::cid::TextLineMetrics, six);
    EXPECT_EQ(AvmCore::toNumber(getSlotAtom(metrics, pg::slot::TextLineMetrics_x - 1)), 1);
    EXPECT_EQ(AvmCore::toNumber(getSlotAtom(metrics, pg::slot::TextLineMetrics_leading - 1)), 6);

    ScriptObject* const extent = construct(pg::cid::TextExtent, six);
    EXPECT_EQ(AvmCore::toNumber(getSlotAtom(extent, pg::slot::TextExtent_textFieldHeight - 1)), 4);

    ScriptObject* const run = construct(pg::cid::TextRun, {makeIntAtom(3), makeIntAtom(1), nullObjectAtom});
    EXPECT_EQ(getSlotAtom(run, pg::slot::TextRun_beginIndex - 1), makeIntAtom(3));
    EXPECT_EQ(getSlotAtom(run, pg::slot::TextRun_endIndex - 1), makeIntAtom(1)) << "an end below the begin is kept";
    EXPECT_EQ(getSlotAtom(run, pg::slot::TextRun_textFormat - 1), nullObjectAtom);

    ScriptObject* const range =
        construct(pg::cid::CompositionAttributeRange, {makeIntAtom(2), makeIntAtom(5), trueAtom, falseAtom});
    EXPECT_EQ(getSlotAtom(range, pg::slot::CompositionAttributeRange_relativeEnd - 1), makeIntAtom(5));
    EXPECT_EQ(getSlotAtom(range, pg::slot::CompositionAttributeRange_selected - 1), trueAtom);
    EXPECT_EQ(getSlotAtom(range, pg::slot::CompositionAttributeRange_converted - 1), falseAtom);
}

TEST_F(TextFormatTest, AFieldsFormatsGoThroughTheFormatObjects)
{
    PlayerToplevel* const ptl = playerToplevel();
    vello::RichEdit* const f = field(u"abcdef");
    // Bold on "cd" only.
    TextFormatObject* const bold = constructed({nullObjectAtom, nullObjectAtom, nullObjectAtom, trueAtom});
    setTextFieldFormat(ptl, *f, bold, 2, 4);

    struct Case {
        const char* what;
        int32_t begin, end;
        int32_t error;
    };
    const Case ranges[] = {
        {"(0, 0)", 0, 0, 2006},        {"(6)", 6, -1, 2006},  {"(-2, -1)", -2, -1, 2006},
        {"(0, 7)", 0, 7, 2006},        {"()", -1, -1, 0},     {"(3)", 3, -1, 0},
        {"(-1, 4): from 0", -1, 4, 0}, {"(5, 6)", 5, 6, 0},
    };
    for (const Case& c : ranges) {
        EXPECT_EQ(errorOf([&] { getTextFieldFormat(ptl, *f, c.begin, c.end); }), c.error) << "getTextFormat" << c.what;
        EXPECT_EQ(errorOf([&] { setTextFieldFormat(ptl, *f, format(), c.begin, c.end); }), c.error)
            << "setTextFormat" << c.what;
    }
    auto* const one = static_cast<TextFormatObject*>(getTextFieldFormat(ptl, *f, 3, -1));
    EXPECT_EQ(call(pg::mid::TextFormat_get_bold, one), trueAtom) << "character 3 alone";
    auto* const mixed = static_cast<TextFormatObject*>(getTextFieldFormat(ptl, *f, -1, -1));
    EXPECT_EQ(call(pg::mid::TextFormat_get_bold, mixed), nullObjectAtom) << "bold differs";
    EXPECT_EQ(text(call(pg::mid::TextFormat_get_font, mixed)), "serif") << "the font does not";

    auto* const empty = static_cast<TextFormatObject*>(getTextFieldFormat(ptl, *field(u""), -1, -1));
    EXPECT_EQ(empty->record().m_setMask, 0u) << "an empty field gives all nulls";

    // Sizes applied are held to 1 to 127 points; a target to 31 bytes.
    const struct {
        int32_t size;
        int32_t readBack;
    } sizes[] = {{500, 127}, {0, 1}};
    for (const auto& s : sizes) {
        setTextFieldFormat(ptl, *f, constructed({nullObjectAtom, makeIntAtom(s.size)}), 0, 1);
        EXPECT_EQ(call(pg::mid::TextFormat_get_size, getTextFieldFormat(ptl, *f, 0, -1)), makeIntAtom(s.readBack));
    }
    const std::string target40(40, 't');
    TextFormatObject* const targeted = format();
    call(pg::mid::TextFormat_set_target, targeted, {str(target40.c_str())});
    setTextFieldFormat(ptl, *f, targeted, -1, -1);
    EXPECT_EQ(text(call(pg::mid::TextFormat_get_target, getTextFieldFormat(ptl, *f, 1, -1))), target40.substr(0, 31));

    EXPECT_EQ(errorOf([&] { setTextFieldFormat(ptl, *f, nullptr, -1, -1); }), 2007);
    EXPECT_EQ(errorOf([&] { setDefaultTextFieldFormat(ptl, *f, nullptr); }), 2007);
    int sheet = 0;
    f->m_styleSheet = reinterpret_cast<vello::StyleSheetImpl*>(&sheet);
    EXPECT_EQ(errorOf([&] { setTextFieldFormat(ptl, *f, format(), -1, -1); }), 2009);
    EXPECT_EQ(errorOf([&] { setDefaultTextFieldFormat(ptl, *f, format()); }), 2009);
    f->m_styleSheet = nullptr;
}

TEST_F(TextFormatTest, SettingAFormatMarksTheNodeAndKeepsTheScrollInRange)
{
    vello::RichEdit* const f = placedField(u"a\nb\nc\nd");
    ASSERT_EQ(f->lineCount(), 4);
    vello::SObject* const node = f->m_displayNode.value();
    ASSERT_NE(node, nullptr);
    node->flags = 0;
    f->m_scrollV = 50;
    setTextFieldFormat(playerToplevel(), *f, constructed({nullObjectAtom, nullObjectAtom, nullObjectAtom, trueAtom}),
                       -1, -1);
    EXPECT_TRUE(node->flags & vello::kNodeChanged);
    EXPECT_LT(f->m_scrollV, 4);
    EXPECT_EQ(f->m_scrollV, f->calcMaxScrollV());

    node->flags = 0;
    setDefaultTextFieldFormat(playerToplevel(), *f, constructed({nullObjectAtom, makeIntAtom(20)}));
    EXPECT_TRUE(node->flags & vello::kNodeChanged);
}

TEST_F(TextFormatTest, TheDefaultFormatIsReadWholeAndMergedOnSet)
{
    PlayerToplevel* const ptl = playerToplevel();
    vello::RichEdit* const f = field(u"ab");
    auto* const read = static_cast<TextFormatObject*>(getDefaultTextFieldFormat(ptl, *f));
    EXPECT_EQ(read->record().m_setMask, 0x600FFu | 0xFF00u);
    EXPECT_EQ(text(call(pg::mid::TextFormat_get_font, read)), "serif");
    EXPECT_EQ(call(pg::mid::TextFormat_get_size, read), makeIntAtom(12));

    f->m_defaultFormatFromCaret = true;
    setDefaultTextFieldFormat(ptl, *f, constructed({nullObjectAtom, makeIntAtom(20)}));
    EXPECT_EQ(f->m_defaultFormat.m_size, -400);
    EXPECT_STREQ(f->m_defaultFormat.m_fontName.c_str(), "serif") << "what is not set stays";
    EXPECT_FALSE(f->m_defaultFormatFromCaret);
}

TEST_F(TextFormatTest, TextRunsGiveEachRunsBoundsAndFormat)
{
    PlayerToplevel* const ptl = playerToplevel();
    EXPECT_EQ(errorOf([&] { getTextFieldRuns(ptl, *field(u"abcdef"), 5, 2); }), 2005);
    EXPECT_EQ(getTextFieldRuns(ptl, *field(u""), 0, 0x7FFFFFFF)->getLength(), 0u) << "an empty field";

    vello::RichEdit* const f = field(u"abcdef");
    setTextFieldFormat(ptl, *f, constructed({nullObjectAtom, nullObjectAtom, nullObjectAtom, trueAtom}), 2, 4);
    ArrayObject* const runs = getTextFieldRuns(ptl, *f, 0, 0x7FFFFFFF);
    ASSERT_EQ(runs->getLength(), 3u);
    const struct {
        int32_t begin, end;
        Atom bold;
    } expected[] = {{0, 2, falseAtom}, {2, 4, trueAtom}, {4, 6, falseAtom}};
    for (uint32_t i = 0; i < 3; ++i) {
        auto* const run = atomPtr<ScriptObject>(runs->getUintProperty(i));
        ASSERT_TRUE(ptl->isInstanceOfPlayerClass(run->atom(), pg::cid::TextRun));
        EXPECT_EQ(getSlotAtom(run, pg::slot::TextRun_beginIndex - 1), makeIntAtom(expected[i].begin)) << i;
        EXPECT_EQ(getSlotAtom(run, pg::slot::TextRun_endIndex - 1), makeIntAtom(expected[i].end)) << i;
        auto* const runFormat = atomPtr<TextFormatObject>(getSlotAtom(run, pg::slot::TextRun_textFormat - 1));
        EXPECT_EQ(call(pg::mid::TextFormat_get_bold, runFormat), expected[i].bold) << i;
    }
}

} // namespace
} // namespace ovrik::test
