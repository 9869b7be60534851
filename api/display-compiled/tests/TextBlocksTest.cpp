// Text blocks and their lines through the public members scripts call: the block's
// defaults, copying accessors and setter checks, the factories' refusals and nulls, the
// creation results, invalidation and the chain, and the lines' metrics against FreeType,
// atom queries, validity rules, baselines, dumps and refused members, and the engine's
// error on a movie font with a broken layout table.
#include "testsupport/PlayerApiTest.h"

#include "api/text/engine/ContentElementObject.h"
#include "api/text/engine/TextBlockObject.h"
#include "api/text/engine/TextLineObject.h"
#include "player/core/FontEngine.h"
#include "player/core/SCharacter.h"
#include "player/core/TextEngineFontFace.h"
#include "player/display/DisplayList.h"
#include "player/movie/ScriptPlayer.h"
#include "testsupport/AppUrlStream.h"
#include "text/layout/tests/SystemFonts.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/OpenTypeWriter.h"
#include "tools/swfgen/Tags.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class TextBlocksTest : public PlayerApiTest {
protected:
    TextBlocksTest()
    {
        movie->swfVersion = 10;
        movie->actionScript3 = true;
    }

    Atom s(const char* value) { return value ? stringAtom(str(value)) : nullObjectAtom; }
    Atom n(double value) { return core.doubleToAtom(value); }
    // What `body` threw, as its error number ("" for nothing).
    std::string thrown(const std::function<void()>& body)
    {
        const int32_t id = errorIdOf(asMovie(body));
        return id ? std::to_string(id) : "";
    }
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
    Atom get(Atom object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object, str(name)); }), nullptr) << name;
        return value;
    }
    Atom get(ScriptObject* object, const char* name) { return get(object->atom(), name); }
    std::string str8(Atom value)
    {
        if (isNull(value))
            return "null";
        return Utf8StringHolder(core.atomToString(value)).c_str();
    }
    std::string read(ScriptObject* object, const char* name) { return str8(get(object, name)); }
    // The parts in order (a braced list is evaluated left to right), joined by spaces.
    static std::string join(std::initializer_list<std::string> parts)
    {
        std::string out;
        for (const std::string& part : parts)
            out += (out.empty() ? "" : " ") + part;
        return out;
    }
    static std::string orNone(const std::string& error) { return error.empty() ? "-" : error; }
    // `object[name](arguments)`: its error number, or "" with the result in `*out`.
    std::string call(ScriptObject* object, const char* name, std::vector<Atom> arguments, Atom* out = nullptr)
    {
        return thrown([&] {
            String* const method = str(name);
            const Atom o = object->atom();
            const std::vector<Atom>& a = arguments;
            Atom result = undefinedAtom;
            switch (a.size()) {
            case 0: result = toplevel->callPublicMethod(o, method, ""); break;
            case 1: result = toplevel->callPublicMethod(o, method, "a", a[0]); break;
            case 2: result = toplevel->callPublicMethod(o, method, "aa", a[0], a[1]); break;
            case 3: result = toplevel->callPublicMethod(o, method, "aaa", a[0], a[1], a[2]); break;
            default: result = toplevel->callPublicMethod(o, method, "aaaa", a[0], a[1], a[2], a[3]);
            }
            if (out)
                *out = result;
        });
    }
    std::string set(ScriptObject* object, const char* name, Atom value)
    {
        return thrown([&] { toplevel->setPublicProperty(object, str(name), value); });
    }
    ScriptObject* format(double size = 20)
    {
        ScriptObject* const description = make(pg::cid::FontDescription, {s("DejaVu Sans")});
        ScriptObject* const made = make(pg::cid::ElementFormat, {description->atom(), n(size)});
        EXPECT_EQ(set(made, "kerning", s("off")), "");
        return made;
    }
    ScriptObject* textElement(const char* value, ScriptObject* elementFormat = nullptr)
    {
        return make(pg::cid::TextElement, {s(value), (elementFormat ? elementFormat : format())->atom()});
    }
    ScriptObject* block(ScriptObject* content = nullptr)
    {
        return make(pg::cid::TextBlock, {content ? content->atom() : nullObjectAtom});
    }
    ScriptObject* line(ScriptObject* textBlock, std::vector<Atom> arguments = {})
    {
        Atom made = nullObjectAtom;
        EXPECT_EQ(call(textBlock, "createTextLine", std::move(arguments), &made), "");
        return isObject(made) ? atomPtr<ScriptObject>(made) : nullptr;
    }
    ScriptObject* stops(std::vector<double> positions, bool withNull = false)
    {
        ClassClosure* const cls = toplevel->getPlayerClass(pg::cid::TabStop);
        ObjectVectorObject* const list = VectorClass::of(toplevel)->newVector(cls, 0);
        for (const double position : positions)
            list->setUintProperty(list->length(), make(pg::cid::TabStop, {s("start"), n(position)})->atom());
        if (withNull)
            list->setUintProperty(list->length(), nullObjectAtom);
        return list;
    }
};

struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
};

TEST_F(TextBlocksTest, BlocksCheckTheirArgumentsCopyTheirSettingsAndMakeLines)
{
    const std::vector<Case> cases = {
        {"defaults of a new block",
         [&] {
             ScriptObject* const b = block();
             const Atom justifier = get(b, "textJustifier");
             return join({read(b, "content"), read(b, "tabStops"), read(b, "lineRotation"), read(b, "baselineZero"),
                          str8(get(justifier, "locale")), str8(get(justifier, "lineJustification")),
                          read(b, "firstLine"), read(b, "baselineFontSize"), line(b) ? "line" : "null"});
         },
         "null null rotate0 roman en unjustified null 12 null"},
        {"two justifier reads are different equal objects",
         [&] {
             ScriptObject* const b = block();
             const Atom one = get(b, "textJustifier");
             const Atom two = get(b, "textJustifier");
             return join({one == two ? "same" : "different", set(atomPtr<ScriptObject>(one), "lineJustification",
                                                                 s("allButLast")),
                          str8(get(two, "lineJustification")), str8(get(get(b, "textJustifier"), "lineJustification"))});
         },
         "different  unjustified unjustified"},
        {"tab stops are copied both ways; a null element raises 1009 and changes nothing",
         [&] {
             ScriptObject* const b = block();
             ScriptObject* const given = stops({10, 30});
             return join({orNone(set(b, "tabStops", given->atom())),
                          get(b, "tabStops") == given->atom() || get(b, "tabStops") == get(b, "tabStops") ? "shared"
                                                                                                         : "copies",
                          set(b, "tabStops", stops({5}, true)->atom()), str8(get(get(b, "tabStops"), "length")),
                          orNone(set(b, "tabStops", nullObjectAtom)), read(b, "tabStops")});
         },
         "- copies 1009 2 - null"},
        {"tab stop positions must not fall",
         [&] {
             ScriptObject* const b = block();
             return join({orNone(set(b, "tabStops", stops({10, 10, 20})->atom())),
                          set(b, "tabStops", stops({20, 10})->atom())});
         },
         "- 2004"},
        {"baselineFontSize -1 raises 2004, NaN is stored; the constructor ignores a size without a description",
         [&] {
             ScriptObject* const b = make(pg::cid::TextBlock, {nullObjectAtom, nullObjectAtom, nullObjectAtom,
                                                               s("rotate0"), s("roman"), n(0), trueAtom,
                                                               nullObjectAtom, n(30)});
             return join({read(b, "baselineFontSize"), set(b, "baselineFontSize", n(-1)),
                          orNone(set(b, "baselineFontSize", n(NAN))), read(b, "baselineFontSize")});
         },
         "12 2004 - NaN"},
        {"setter checks: rotation, baseline, bidi level, justifier",
         [&] {
             ScriptObject* const b = block();
             return join({set(b, "lineRotation", s("rotate45")), set(b, "lineRotation", nullObjectAtom),
                          set(b, "baselineZero", s("middle")), set(b, "bidiLevel", n(-1)),
                          set(b, "textJustifier", nullObjectAtom)});
         },
         "2008 2007 2008 2004 2007"},
        {"factory refusals and nulls on a block with content",
         [&] {
             ScriptObject* const b = block(textElement("Hello world"));
             Atom made = undefinedAtom;
             ScriptObject* const other = line(block(textElement("Other")));
             ScriptObject* const first = line(b);
             return join({orNone(call(b, "createTextLine", {nullObjectAtom, n(0)}, &made)),
                          isNull(made) ? "null" : "line", call(b, "createTextLine", {nullObjectAtom, n(-1)}),
                          call(b, "createTextLine", {nullObjectAtom, n(1000001), n(0), trueAtom}),
                          call(b, "recreateTextLine", {nullObjectAtom}), call(b, "createTextLine", {other->atom()}),
                          call(b, "recreateTextLine", {first->atom(), first->atom()})});
         },
         "- null 2004 2004 2004 2004 2004"},
        {"creation results: success, complete, insufficientWidth",
         [&] {
             ScriptObject* const b = block(textElement("Hello world"));
             ScriptObject* const narrow = block(textElement("Hello"));
             ScriptObject* const first = line(b);
             return join({read(b, "textLineCreationResult"), line(b, {first->atom()}) ? "line" : "null",
                          read(b, "textLineCreationResult"), line(narrow, {nullObjectAtom, n(1)}) ? "line" : "null",
                          read(narrow, "textLineCreationResult")});
         },
         "success null complete null insufficientWidth"},
        {"an unbreakable word wider than the line is an emergency break with forceFit",
         [&] {
             ScriptObject* const b = block(textElement("Unbreakable"));
             return join({line(b, {nullObjectAtom, n(30), n(0), trueAtom}) ? "line" : "null",
                          read(b, "textLineCreationResult")});
         },
         "line emergency"},
        {"baselineZero keeps lines valid; bidiLevel invalidates all and clears the result",
         [&] {
             ScriptObject* const b = block(textElement("one two three four five six"));
             ScriptObject* const first = line(b, {nullObjectAtom, n(80)});
             ScriptObject* const second = line(b, {first->atom(), n(80)});
             return join({orNone(set(b, "baselineZero", s("ascent"))), read(first, "validity"),
                          read(second, "validity"), read(b, "firstInvalidLine"), orNone(set(b, "bidiLevel", n(1))),
                          read(first, "validity"), read(second, "validity"), read(b, "textLineCreationResult"),
                          get(b, "firstInvalidLine") == first->atom() ? "first" : "other",
                          call(b, "createTextLine", {first->atom()})});
         },
         "- valid valid null - invalid invalid null first 2004"},
        {"a character past the last line finds the last line; outside the text raises 2006",
         [&] {
             ScriptObject* const b = block(textElement("one two three four five six"));
             ScriptObject* const first = line(b, {nullObjectAtom, n(80)});
             Atom found = undefinedAtom;
             return join({orNone(call(b, "getTextLineAtCharIndex", {n(20)}, &found)),
                          found == first->atom() ? "last" : "other", call(b, "getTextLineAtCharIndex", {n(100)})});
         },
         "- last 2006"},
        {"a reused line keeps its object, takes the new text and loses its display changes",
         [&] {
             ScriptObject* const made = line(block(textElement("Hello")));
             ScriptObject* const other = block(textElement("Another text"));
             Atom again = undefinedAtom;
             return join({orNone(set(made, "x", n(40))), orNone(set(made, "alpha", n(0.5))),
                          orNone(set(made, "blendMode", s("multiply"))),
                          orNone(call(other, "recreateTextLine", {made->atom()}, &again)),
                          again == made->atom() ? "same" : "other", read(made, "rawTextLength"), read(made, "x"),
                          read(made, "alpha"), read(made, "blendMode"), read(made, "validity"),
                          get(other, "firstLine") == made->atom() ? "first" : "not first"});
         },
         "- - - - same 12 0 1 normal valid first"},
        {"recreating on a block without content empties and invalidates the line",
         [&] {
             ScriptObject* const b = block(textElement("Hello"));
             ScriptObject* const made = line(b);
             Atom again = undefinedAtom;
             return join({orNone(set(made, "userData", s("kept"))),
                          orNone(call(block(), "recreateTextLine", {made->atom()}, &again)),
                          isNull(again) ? "null" : "line", read(made, "validity"), read(made, "rawTextLength"),
                          read(made, "userData"), read(b, "firstLine")});
         },
         "- - null invalid 0 null null"},
        {"releasing lines takes them out of the chain",
         [&] {
             ScriptObject* const b = block(textElement("one two three four five six"));
             ScriptObject* const first = line(b, {nullObjectAtom, n(80)});
             ScriptObject* const second = line(b, {first->atom(), n(80)});
             return join({orNone(call(b, "releaseLines", {first->atom(), first->atom()})), read(first, "textBlock"),
                          read(first, "validity"), get(b, "firstLine") == second->atom() ? "second" : "other",
                          call(b, "releaseLines", {first->atom(), second->atom()}),
                          call(b, "releaseLines", {nullObjectAtom, second->atom()})});
         },
         "- null invalid second 2004 2007"},
        {"boundaries: words and atoms of the content, 2006 outside it",
         [&] {
             ScriptObject* const b = block(textElement("one two"));
             Atom a = undefinedAtom, w = undefinedAtom, p = undefinedAtom;
             return join({orNone(call(b, "findNextAtomBoundary", {n(0)}, &a)),
                          orNone(call(b, "findNextWordBoundary", {n(0)}, &w)),
                          orNone(call(b, "findPreviousWordBoundary", {n(5)}, &p)), str8(a), str8(w), str8(p),
                          call(b, "findNextAtomBoundary", {n(7)})});
         },
         "- - - 1 3 4 2006"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.name;
}

// The width of FreeType's unhinted advances and the font's typographic ascent and descent.
TEST_F(TextBlocksTest, ALineAtTwentyPixelsHasTheFontsAdvancesAndLineMetrics)
{
    const cts::test::SystemFontFile file = cts::test::findSystemFamily("DejaVu Sans");
    ASSERT_FALSE(file.path.empty());
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, file.path.c_str(), file.index, &face), 0);
    const char* const sample = "Hello world";
    double advance = 0;
    for (const char* c = sample; *c; ++c) {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(*c)), FT_LOAD_NO_SCALE);
        advance += double(face->glyph->advance.x) * 20 / face->units_per_EM;
    }
    // The line metrics are the typographic ones of the font's OS/2 table.
    const auto* const os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    ASSERT_TRUE(os2);
    const double ascent = double(os2->sTypoAscender) * 20 / face->units_per_EM;
    const double descent = -double(os2->sTypoDescender) * 20 / face->units_per_EM;
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    ScriptObject* const made = line(block(textElement(sample)));
    ASSERT_TRUE(made);
    EXPECT_NEAR(AvmCore::toNumber(get(made, "textWidth")), advance, 0.05);
    EXPECT_NEAR(AvmCore::toNumber(get(made, "ascent")), ascent, 0.05);
    EXPECT_NEAR(AvmCore::toNumber(get(made, "descent")), descent, 0.05);
    EXPECT_EQ(read(made, "rawTextLength"), "11");
    EXPECT_EQ(read(made, "specifiedWidth"), "1000000");
}

TEST_F(TextBlocksTest, LinesAnswerTheirAtomsValidityBaselinesAndRefuseWhatTheyDoNotImplement)
{
    ScriptObject* const b = block(textElement("Hi there"));
    ScriptObject* const l = line(b);
    ASSERT_TRUE(l);
    EXPECT_EQ(read(l, "atomCount"), "8");
    const std::vector<Case> cases = {
        {"atom indices outside the line raise 2006",
         [&] { return join({call(l, "getAtomBounds", {n(-1)}), call(l, "getAtomBounds", {get(l, "atomCount")})}); },
         "2006 2006"},
        {"an atom's range and the atom of a character",
         [&] {
             Atom begin = undefinedAtom, end = undefinedAtom, at = undefinedAtom;
             return join({orNone(call(l, "getAtomTextBlockBeginIndex", {n(1)}, &begin)),
                          orNone(call(l, "getAtomTextBlockEndIndex", {n(1)}, &end)),
                          orNone(call(l, "getAtomIndexAtCharIndex", {n(3)}, &at)), str8(begin), str8(end), str8(at)});
         },
         "- - - 1 2 3"},
        {"the stage origin's atom for NaN",
         [&] {
             Atom at = undefinedAtom;
             return join({orNone(call(l, "getAtomIndexAtPoint", {n(NAN), n(NAN)}, &at)), str8(at)});
         },
         "- 0"},
        {"baselines: an unknown name raises 2008, null 2007, roman is 0",
         [&] {
             Atom roman = undefinedAtom;
             return join({call(l, "getBaselinePosition", {s("middle")}),
                          call(l, "getBaselinePosition", {nullObjectAtom}),
                          orNone(call(l, "getBaselinePosition", {s("roman")}, &roman)), str8(roman)});
         },
         "2008 2007 - 0"},
        {"the five refused setters raise 2181; the getters work",
         [&] {
             return join({set(l, "tabEnabled", falseAtom), set(l, "tabChildren", trueAtom), set(l, "tabIndex", n(1)),
                          set(l, "focusRect", nullObjectAtom), set(l, "contextMenu", nullObjectAtom),
                          read(l, "tabIndex")});
         },
         "2181 2181 2181 2181 2181 -1"},
        {"getMirrorRegion without regions raises 1009", [&] { return call(l, "getMirrorRegion", {l->atom()}); },
         "1009"},
        {"scripts may not construct lines or regions",
         [&] {
             Atom receiver[] = {nullObjectAtom};
             return join({thrown([&] { toplevel->getPlayerClass(pg::cid::TextLine)->construct(0, receiver); }),
                          thrown([&] { toplevel->getPlayerClass(pg::cid::TextLineMirrorRegion)->construct(0, receiver); })});
         },
         "2012 2012"},
        {"MAX_LINE_WIDTH", [&] { return str8(get(toplevel->getPlayerClass(pg::cid::TextLine), "MAX_LINE_WIDTH")); },
         "1000000"},
        {"validity: possiblyInvalid dumps null, invalid to valid raises 2008, static cuts the block",
         [&] {
             ScriptObject* const other = line(block(textElement("Other")));
             ScriptObject* const third = line(block(textElement("Third")));
             Atom dumped = undefinedAtom;
             return join({orNone(set(other, "validity", s("possiblyInvalid"))),
                          orNone(call(other, "dump", {}, &dumped)), isNull(dumped) ? "null" : "text",
                          orNone(set(other, "validity", s("invalid"))), set(other, "validity", s("valid")),
                          set(other, "validity", s("possiblyInvalid")),
                          orNone(set(third, "validity", s("static"))), read(third, "textBlock")});
         },
         "- - null - 2008 2008 - null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.name;
}

// The container rules of a line: tabChildren false under compatibility flag 20 (content
// of the newer level), the container native's own refusal, and no text snapshot.
TEST_F(TextBlocksTest, ALineIsAContainerWithoutTabChildrenOrSnapshot)
{
    auto* const made = static_cast<TextLineObject*>(line(block(textElement("Tab"))));
    ASSERT_TRUE(made);
    auto tabChildren = [&](int32_t level) {
        auto* const calling = new (gc()) CodeContext(libraryEnv, CompatibilityFlags::create(gc(), level));
        bool answer = false;
        EXPECT_EQ(core.callInFrame(calling, [&] { answer = made->get_tabChildren(); }), nullptr);
        return answer;
    };
    EXPECT_FALSE(tabChildren(CompatibilityFlags::kCurrentLevel));
    EXPECT_TRUE(tabChildren(1));
    EXPECT_EQ(thrown([&] { made->ContainerObject::set_tabChildren(false); }), "2004");
    EXPECT_EQ(read(made, "textSnapshot"), "null");
    // The node's bounds hold the glyphs and a pixel of margin.
    EXPECT_GT(AvmCore::toNumber(get(made, "width")), AvmCore::toNumber(get(made, "textWidth")));
    EXPECT_GT(AvmCore::toNumber(get(made, "height")), 0);
}

// A line's memory size counts its node's drawing record and its glyph program: a longer
// line weighs more than a short one.
TEST_F(TextBlocksTest, ALinesMemorySizeCountsItsNodeAndGlyphProgram)
{
    auto* const shortLine = static_cast<TextLineObject*>(line(block(textElement("a"))));
    auto* const longLine = static_cast<TextLineObject*>(line(block(textElement("abcdefghijklmnopqrst"))));
    ASSERT_TRUE(shortLine && longLine);
    const uint64_t node = sizeof(vello::TextSObject) - sizeof(vello::SObject);
    EXPECT_GT(shortLine->bytesUsed(), shortLine->DisplayObject::bytesUsed() + node);
    EXPECT_GE(longLine->bytesUsed() - longLine->DisplayObject::bytesUsed(),
              shortLine->bytesUsed() - shortLine->DisplayObject::bytesUsed() + 19)
        << "at least a byte of code for each more glyph";
}

// A line is an event dispatcher to code typed by the interface: a listener added through
// the interface's method hears the line's event.
TEST_F(TextBlocksTest, AListenerAddedToALineThroughTheDispatcherInterfaceIsCalled)
{
    auto* const made = static_cast<TextLineObject*>(line(block(textElement("Heard"))));
    ASSERT_TRUE(made);
    EXPECT_TRUE(AvmCore::istype(made->atom(), toplevel->getPlayerClassTraits(pg::cid::IEventDispatcher)));
    RecordingFunction* const listener = function("custom");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, made), made,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("custom")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_EQ(asMovie([&] { made->dispatchSimpleEvent(str("custom"), false, false); }), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"custom"}));
}

// An engine error inside line creation (a text without a format, 2175) goes to the
// uncaught-error road: the factory answers null and the caller sees no error.
TEST_F(TextBlocksTest, AnEngineErrorInLineCreationIsUncaughtAndTheFactoryAnswersNull)
{
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    ScriptObject* const unformatted = make(pg::cid::TextElement, {s("no format")});
    ScriptObject* const b = block(unformatted);
    Atom made = undefinedAtom;
    EXPECT_EQ(call(b, "createTextLine", {}, &made), "");
    core.setTraceOutput(nullptr);
    EXPECT_TRUE(isNull(made));
    int reported = 0;
    for (const std::string& printed : output.lines)
        reported += printed.find("2175") != std::string::npos;
    EXPECT_EQ(reported, 1) << "reported as an uncaught error";
    EXPECT_EQ(read(b, "firstLine"), "null");
    // The next use builds the paragraph again: with a format it makes a line.
    EXPECT_EQ(set(unformatted, "elementFormat", format()->atom()), "");
    EXPECT_TRUE(line(b));
}

// Mirror regions: one per run of touching atoms of a mirrored element, found by mirror,
// linked to the element, and refused once their line is no longer valid.
TEST_F(TextBlocksTest, MirroredElementsGiveTheirLinesRegions)
{
    // Atoms whose facing edges are 0.05 pixel apart join; 0.2 apart they do not.
    const struct {
        MirrorBox next;
        bool joins;
        MirrorBox after;
    } boxes[] = {
        {{10.05, 0, 20, 5}, true, {0, 0, 20, 5}},
        {{10.2, 0, 20, 5}, false, {0, 0, 10, 5}},
        {{-8, 0, -0.05, 5}, true, {-8, 0, 10, 5}},
        {{0, 5.05, 10, 9}, true, {0, 0, 10, 9}},
    };
    for (const auto& box : boxes) {
        MirrorBox current{0, 0, 10, 5};
        EXPECT_EQ(extendMirrorBox(current, box.next), box.joins) << box.next.left << " " << box.next.top;
        EXPECT_EQ(join({std::to_string(current.left), std::to_string(current.top), std::to_string(current.right),
                        std::to_string(current.bottom)}),
                  join({std::to_string(box.after.left), std::to_string(box.after.top),
                        std::to_string(box.after.right), std::to_string(box.after.bottom)}));
    }

    ScriptObject* const mirror = make(pg::cid::EventDispatcher, {});
    ScriptObject* const stranger = make(pg::cid::EventDispatcher, {});
    {
        ScriptObject* const spaced = make(pg::cid::TextElement, {s("ab"), format()->atom(), mirror->atom()});
        EXPECT_EQ(str8(get(get(line(block(spaced)), "mirrorRegions"), "length")), "1");
    }

    ScriptObject* const element = make(pg::cid::TextElement, {s("Hi"), format()->atom(), mirror->atom()});
    ScriptObject* const b = block(element);
    ScriptObject* const l = line(b);
    Atom found = undefinedAtom, none = undefinedAtom;
    EXPECT_EQ(call(l, "getMirrorRegion", {mirror->atom()}, &found), "");
    EXPECT_EQ(call(l, "getMirrorRegion", {stranger->atom()}, &none), "");
    ASSERT_TRUE(isObject(found));
    EXPECT_TRUE(isNull(none));
    ScriptObject* const region = atomPtr<ScriptObject>(found);
    EXPECT_EQ(get(region, "element"), element->atom());
    EXPECT_EQ(get(region, "mirror"), mirror->atom());
    EXPECT_EQ(get(region, "textLine"), l->atom());
    EXPECT_EQ(read(region, "previousRegion"), "null");
    EXPECT_EQ(set(b, "bidiLevel", n(1)), "");
    EXPECT_EQ(thrown([&] { toplevel->getPublicProperty(found, str("element")); }), "2160");
}

// The dump of a line of one glyph, whole.
TEST_F(TextBlocksTest, AOneGlyphLineDumpsItsGlyphAndCluster)
{
    ScriptObject* const l = line(block(textElement("H")));
    ASSERT_TRUE(l);
    Atom dumped = undefinedAtom;
    EXPECT_EQ(call(l, "dump", {}, &dumped), "");
    // Glyph 43 of DejaVu Sans, whose advance is 1540 of its 2048 units; the typographic
    // ascent and descent.
    EXPECT_EQ(str8(dumped),
              "<?xml version='1.0' encoding='UTF-8'?>\n"
              "<line ascent='15.19531250000' descent='4.80468750000' rotation='0'>\n"
              "  <elements>\n"
              "    <glyph isEmbedded='n' fontName='DejaVu Sans' isBold='n' isItalic='n' gid='43' "
              "pointSize='20.00000000000' x='0.00000000000' y='0.00000000000' rotation='0' color='#FF000000'/>\n"
              "  </elements>\n"
              "  <clusters>\n"
              "    <cluster xLeft='0.00000000000' xCenter='7.51953125000' xRight='15.03906250000' cursorOnLeft='n' "
              "cursorOnRight='y' wordBoundaryOnLeft='y' wordBoundaryOnRight='y'/>\n"
              "  </clusters>\n"
              "</line>\n");
}

// The pointer moving over and out of a mirrored element: the mirror hears mouseOver and
// mouseMove when the point enters the region, mouseOut when it leaves it or rolls out.
TEST_F(TextBlocksTest, ALineForwardsMouseEventsToTheMirrorsUnderThePoint)
{
    auto* const mirror = static_cast<EventDispatcherObject*>(make(pg::cid::EventDispatcher, {}));
    ScriptObject* const element = make(pg::cid::TextElement, {s("Hi"), format()->atom(), mirror->atom()});
    auto* const l = static_cast<TextLineObject*>(line(block(element)));
    ASSERT_TRUE(l);
    for (const char* type : {"mouseOver", "mouseMove", "mouseOut", "click"})
        EXPECT_TRUE(add(mirror, type, function(type)));
    auto mouse = [&](const char* type, double x, double y) {
        ScriptObject* const event =
            make(pg::cid::MouseEvent, {s(type), trueAtom, falseAtom, n(x), n(y)});
        EXPECT_EQ(call(l, "dispatchEvent", {event->atom()}), "") << type;
    };
    mouse("mouseMove", 5, -5);
    mouse("click", 5, -5);
    mouse("mouseMove", 500, -5);
    mouse("mouseMove", 5, -5);
    mouse("rollOut", 5, -5);
    mouse("mouseMove", 500, -5);
    std::string heard;
    for (const std::string& name : calls)
        heard += (heard.empty() ? "" : " ") + name;
    EXPECT_EQ(heard, "mouseMove mouseOver click mouseOut mouseMove mouseOver mouseOut");
}

// `font` (an OpenType file) with one more table, `tag`, written after the others; the
// directory stays in tag order.
std::vector<uint8_t> withTable(const std::vector<uint8_t>& font, const char* tag, const std::vector<uint8_t>& table)
{
    const auto u16 = [&](size_t at) { return uint32_t(font[at] << 8 | font[at + 1]); };
    const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    struct Entry {
        std::string tag;
        std::vector<uint8_t> bytes;
    };
    std::vector<Entry> entries;
    const uint32_t count = u16(4);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t record = 12 + 16 * size_t(i);
        const uint32_t offset = u32(record + 8), length = u32(record + 12);
        entries.push_back({std::string(reinterpret_cast<const char*>(&font[record]), 4),
                           std::vector<uint8_t>(font.begin() + offset, font.begin() + offset + length)});
    }
    entries.push_back({tag, table});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::vector<uint8_t> out(font.begin(), font.begin() + 12);
    const auto put16 = [&](size_t at, uint32_t v) {
        out[at] = uint8_t(v >> 8);
        out[at + 1] = uint8_t(v);
    };
    const auto push32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    };
    put16(4, uint32_t(entries.size()));
    uint32_t offset = uint32_t(12 + 16 * entries.size());
    for (const Entry& entry : entries) {
        out.insert(out.end(), entry.tag.begin(), entry.tag.end());
        push32(0);
        push32(offset);
        push32(uint32_t(entry.bytes.size()));
        offset += (uint32_t(entry.bytes.size()) + 3) & ~3u;
    }
    for (const Entry& entry : entries) {
        out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
        out.resize((out.size() + 3) & ~size_t(3));
    }
    return out;
}

// A 'GSUB' table whose default script turns on 'ccmp' with one lookup, the lookup's
// offset pointing far past the table's end.
std::vector<uint8_t> gsubWithLookupPastItsEnd()
{
    return {
        0x00, 0x01, 0x00, 0x00, 0x00, 10, 0x00, 30, 0x00, 44, // version, script, feature, lookup lists
        0x00, 1, 'D', 'F', 'L', 'T', 0x00, 8,                 // script list: DFLT at 10 + 8
        0x00, 4, 0x00, 0,                                     // script: default language system at + 4
        0x00, 0, 0xFF, 0xFF, 0x00, 1, 0x00, 0,                // language system: feature 0
        0x00, 1, 'c', 'c', 'm', 'p', 0x00, 8,                 // feature list: ccmp at 30 + 8
        0x00, 0, 0x00, 1, 0x00, 0,                            // feature: lookup 0
        0x00, 1, 0xFF, 0xF0,                                  // lookup list: lookup 0 far past the end
    };
}

// Lines in a movie's DefineFont4 fonts: "Broken", whose 'GSUB' lookup points past its
// table, and a bold "Embedded".
class MovieFontBlocksTest : public TextBlocksTest {
protected:
    void SetUp() override
    {
        swfgen::Movie built;
        built.version = 10;
        built.timeline.add(swfgen::tags::defineFont4(
            kFontId, "Broken", false, false,
            withTable(swfgen::cffOpenTypeFont(TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", "ab", "DejaVuSans", false, false),
                      "GSUB", gsubWithLookupPastItsEnd())));
        built.timeline.add(swfgen::tags::defineFont4(
            kEmbeddedId, "Embedded", true, false,
            swfgen::cffOpenTypeFont(TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", "ab", "DejaVuSans", false, false)));
        built.timeline.showFrame();
        movie->securityContext = &context;
        vello::AppUrlStream(built.build()).deliver(*movie, 1 << 20);
        list = vello::DisplayList::create(nullptr, gc());
        list->player = &player;
        movie->setDisplayList(list);
        ASSERT_EQ(movie->buildFrame(0), 0);
        for (const uint16_t id : {kFontId, kEmbeddedId}) {
            fonts.push_back(movie->findCharacter(id));
            ASSERT_NE(fonts.back(), nullptr);
        }
        vello::installTextEngineFonts();
    }
    void TearDown() override
    {
        for (vello::SCharacter* font : fonts)
            if (font)
                font->releaseFontRuntime();
        vello::installFontEngine(nullptr);
    }
    ScriptObject* movieFormat(const char* name, const char* weight = "normal")
    {
        ScriptObject* const description =
            make(pg::cid::FontDescription, {s(name), s(weight), s("normal"), s("embeddedCFF")});
        return make(pg::cid::ElementFormat, {description->atom(), n(20)});
    }

    static constexpr uint16_t kFontId = 1;
    static constexpr uint16_t kEmbeddedId = 2;
    vello::DisplayList* list = nullptr;
    std::vector<vello::SCharacter*> fonts;
};

// The engine's error while shaping in the broken font (2161) goes to the uncaught-error
// road; the factory answers null and its caller sees no error.
TEST_F(MovieFontBlocksTest, ABrokenLayoutTableIsUncaughtAndTheFactoryAnswersNull)
{
    ScriptObject* const b = block(textElement("abba", movieFormat("Broken")));
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    Atom made = undefinedAtom;
    EXPECT_EQ(call(b, "createTextLine", {}, &made), "");
    core.setTraceOutput(nullptr);
    EXPECT_TRUE(isNull(made));
    int reported = 0;
    for (const std::string& printed : output.lines)
        reported += printed.find("2161") != std::string::npos;
    EXPECT_EQ(reported, 1) << "reported as an uncaught error";
    EXPECT_EQ(read(b, "firstLine"), "null");
}

// A glyph of a movie's font dumps as embedded, with the font's stored name and style.
TEST_F(MovieFontBlocksTest, AMovieFontsGlyphDumpsItsNameAndStyle)
{
    ScriptObject* const made = line(block(textElement("a", movieFormat("Embedded", "bold"))));
    ASSERT_TRUE(made);
    Atom dumped = undefinedAtom;
    EXPECT_EQ(call(made, "dump", {}, &dumped), "");
    const std::string text = str8(dumped);
    EXPECT_NE(text.find("<glyph isEmbedded='y' fontName='Embedded' isBold='y' isItalic='n' gid='1' "), std::string::npos)
        << text;
}

} // namespace
} // namespace ovrik::test
