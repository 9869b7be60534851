// The text engine's small classes through the real player-global block: the
// enumerations' constants, FontMetrics and TabStop, the justifiers' compiled halves over
// their natives, and the layout-engine records the justifiers build.
#include "testsupport/PlayerApiTest.h"
#include "testsupport/TestModule.h"

#include "api/display-compiled/tests/devicetests_module.h"

#include "api/text/engine/TabStopObject.h"
#include "api/text/engine/TextJustifierObject.h"
#include "player/script3/PlayerToplevel.h"
#include "text/layout/EastAsianJustifier.h"
#include "text/layout/LineFitting.h"

#include "vm/builtins/ErrorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace ovrik {

namespace devicetests::compiled {

Atom ScriptJustifier_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    AvmCore* const core = env->core();
    const Atom arguments[] = {stringAtom(core->internConstantString("en")),
                              stringAtom(core->internConstantString("unjustified"))};
    glue::constructSuper(env, self->atom(), arguments);
    return undefinedAtom;
}

} // namespace devicetests::compiled

namespace test {
namespace {

class TextEngineClassesTest : public PlayerApiTest {
protected:
    // The justifiers' engine records come from the player's own text engine, which goes
    // with the player: the objects are finalized while it is still there.
    ~TextEngineClassesTest() override
    {
        gc()->collect();
    }

    TestModule module{core, toplevel, devicetests::moduleEntry, "vello.media"};
    String* text(const char* value) { return core.internStringLatin1(value); }
    Atom str(const char* value) { return value ? stringAtom(text(value)) : nullObjectAtom; }
    Atom read(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), text(name)); }), nullptr)
            << name;
        return value;
    }
    std::string readText(ScriptObject* object, const char* name)
    {
        const Atom value = read(object, name);
        if (!isString(value))
            return "<not a string>";
        return std::string(Utf8StringHolder(core.atomToString(value)).c_str());
    }
    double readNumber(ScriptObject* object, const char* name) { return AvmCore::toNumber(read(object, name)); }
    // The error number of what `body` raised as the movie's code; 0 for none.
    int32_t errorOf(const std::function<void()>& body) { return errorIdOf(asMovie(body)); }
    int32_t errorOfSet(ScriptObject* object, const char* name, Atom value)
    {
        return errorOf([&] { toplevel->setPublicProperty(object, text(name), value); });
    }
    // The error's class name, "" for none.
    std::string errorClassOf(const std::function<void()>& body)
    {
        ExceptionRecord* thrown = asMovie(body);
        if (!thrown || !isObject(thrown->atom()))
            return "";
        return std::string(
            Utf8StringHolder(atomPtr<ScriptObject>(thrown->atom())->traits()->name()).c_str());
    }
    ScriptObject* makeOrError(uint32_t cid, const char* signature, int32_t* error, auto... args)
    {
        ScriptObject* made = nullptr;
        *error = errorOf([&] { made = toplevel->constructObject(toplevel->getPlayerClass(cid), signature, args...); });
        return made;
    }
    SpaceJustifierObject* space(const char* locale = "en", const char* mode = "unjustified", bool letters = false)
    {
        return static_cast<SpaceJustifierObject*>(
            constructWith(pg::cid::SpaceJustifier, "SSb", text(locale), text(mode), int(letters)));
    }
    EastAsianJustifierObject* eastAsian(const char* style = "pushInKinsoku")
    {
        return static_cast<EastAsianJustifierObject*>(
            constructWith(pg::cid::EastAsianJustifier, "SSS", text("ja"), text("allButLast"), text(style)));
    }
    ScriptObject* forLocale(Atom locale, int32_t* error)
    {
        ScriptObject* made = nullptr;
        *error = errorOf([&] {
            const Atom result = toplevel->callPublicMethod(toplevel->getPlayerClass(pg::cid::TextJustifier)->atom(),
                                                           text("getJustifierForLocale"), "a", locale);
            made = isObject(result) ? atomPtr<ScriptObject>(result) : nullptr;
        });
        return made;
    }
};

TEST_F(TextEngineClassesTest, EnumerationConstantsHoldTheirTexts)
{
    struct Row {
        uint32_t cid;
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        {pg::cid::BreakOpportunity, "AUTO", "auto"},
        {pg::cid::BreakOpportunity, "ANY", "any"},
        {pg::cid::BreakOpportunity, "NONE", "none"},
        {pg::cid::BreakOpportunity, "ALL", "all"},
        {pg::cid::CFFHinting, "NONE", "none"},
        {pg::cid::CFFHinting, "HORIZONTAL_STEM", "horizontalStem"},
        {pg::cid::DigitCase, "DEFAULT", "default"},
        {pg::cid::DigitCase, "LINING", "lining"},
        {pg::cid::DigitCase, "OLD_STYLE", "oldStyle"},
        {pg::cid::DigitWidth, "DEFAULT", "default"},
        {pg::cid::DigitWidth, "PROPORTIONAL", "proportional"},
        {pg::cid::DigitWidth, "TABULAR", "tabular"},
        {pg::cid::FontLookup, "DEVICE", "device"},
        {pg::cid::FontLookup, "EMBEDDED_CFF", "embeddedCFF"},
        {pg::cid::FontPosture, "NORMAL", "normal"},
        {pg::cid::FontPosture, "ITALIC", "italic"},
        {pg::cid::FontWeight, "NORMAL", "normal"},
        {pg::cid::FontWeight, "BOLD", "bold"},
        {pg::cid::JustificationStyle, "PUSH_IN_KINSOKU", "pushInKinsoku"},
        {pg::cid::JustificationStyle, "PUSH_OUT_ONLY", "pushOutOnly"},
        {pg::cid::JustificationStyle, "PRIORITIZE_LEAST_ADJUSTMENT", "prioritizeLeastAdjustment"},
        {pg::cid::Kerning, "ON", "on"},
        {pg::cid::Kerning, "OFF", "off"},
        {pg::cid::Kerning, "AUTO", "auto"},
        {pg::cid::LigatureLevel, "NONE", "none"},
        {pg::cid::LigatureLevel, "MINIMUM", "minimum"},
        {pg::cid::LigatureLevel, "COMMON", "common"},
        {pg::cid::LigatureLevel, "UNCOMMON", "uncommon"},
        {pg::cid::LigatureLevel, "EXOTIC", "exotic"},
        {pg::cid::LineJustification, "UNJUSTIFIED", "unjustified"},
        {pg::cid::LineJustification, "ALL_BUT_LAST", "allButLast"},
        {pg::cid::LineJustification, "ALL_INCLUDING_LAST", "allIncludingLast"},
        {pg::cid::RenderingMode, "NORMAL", "normal"},
        {pg::cid::RenderingMode, "CFF", "cff"},
        {pg::cid::TabAlignment, "START", "start"},
        {pg::cid::TabAlignment, "CENTER", "center"},
        {pg::cid::TabAlignment, "END", "end"},
        {pg::cid::TabAlignment, "DECIMAL", "decimal"},
        {pg::cid::TextBaseline, "ROMAN", "roman"},
        {pg::cid::TextBaseline, "ASCENT", "ascent"},
        {pg::cid::TextBaseline, "DESCENT", "descent"},
        {pg::cid::TextBaseline, "IDEOGRAPHIC_TOP", "ideographicTop"},
        {pg::cid::TextBaseline, "IDEOGRAPHIC_CENTER", "ideographicCenter"},
        {pg::cid::TextBaseline, "IDEOGRAPHIC_BOTTOM", "ideographicBottom"},
        {pg::cid::TextBaseline, "USE_DOMINANT_BASELINE", "useDominantBaseline"},
        {pg::cid::TextLineCreationResult, "SUCCESS", "success"},
        {pg::cid::TextLineCreationResult, "EMERGENCY", "emergency"},
        {pg::cid::TextLineCreationResult, "COMPLETE", "complete"},
        {pg::cid::TextLineCreationResult, "INSUFFICIENT_WIDTH", "insufficientWidth"},
        {pg::cid::TextLineValidity, "VALID", "valid"},
        {pg::cid::TextLineValidity, "POSSIBLY_INVALID", "possiblyInvalid"},
        {pg::cid::TextLineValidity, "INVALID", "invalid"},
        {pg::cid::TextLineValidity, "STATIC", "static"},
        {pg::cid::TextRotation, "ROTATE_0", "rotate0"},
        {pg::cid::TextRotation, "ROTATE_90", "rotate90"},
        {pg::cid::TextRotation, "ROTATE_180", "rotate180"},
        {pg::cid::TextRotation, "ROTATE_270", "rotate270"},
        {pg::cid::TextRotation, "AUTO", "auto"},
        {pg::cid::TypographicCase, "DEFAULT", "default"},
        {pg::cid::TypographicCase, "TITLE", "title"},
        {pg::cid::TypographicCase, "CAPS", "caps"},
        {pg::cid::TypographicCase, "SMALL_CAPS", "smallCaps"},
        {pg::cid::TypographicCase, "UPPERCASE", "uppercase"},
        {pg::cid::TypographicCase, "LOWERCASE", "lowercase"},
        {pg::cid::TypographicCase, "CAPS_AND_SMALL_CAPS", "capsAndSmallCaps"},
    };
    for (const Row& row : rows) {
        ClassClosure* const cls = toplevel->getPlayerClass(row.cid);
        ASSERT_NE(cls, nullptr) << row.name;
        EXPECT_EQ(readText(cls, row.name), row.text) << row.name;
    }
}

TEST_F(TextEngineClassesTest, FontMetricsStoresItsArgumentsAsGiven)
{
    ScriptObject* const metrics =
        constructWith(pg::cid::FontMetrics, "onnnnnnnn", static_cast<ScriptObject*>(nullptr), 1.0, 2.0, 3.0, 4.0,
                      5.0, 6.0, 7.0, 8.0);
    ASSERT_NE(metrics, nullptr);
    EXPECT_TRUE(isNull(read(metrics, "emBox")));
    const char* const names[] = {"strikethroughOffset", "strikethroughThickness", "underlineOffset",
                                 "underlineThickness",  "subscriptOffset",        "subscriptScale",
                                 "superscriptOffset",   "superscriptScale"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(readNumber(metrics, names[i]), i + 1) << names[i];
}

TEST_F(TextEngineClassesTest, DefaultTabStopIsStartAtZeroWithAnEmptyToken)
{
    auto* const stop = static_cast<TabStopObject*>(construct(pg::cid::TabStop));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(readText(stop, "alignment"), "start");
    EXPECT_EQ(readNumber(stop, "position"), 0);
    EXPECT_EQ(readText(stop, "decimalAlignmentToken"), "");
}

TEST_F(TextEngineClassesTest, TabStopSettersCheckTheirValues)
{
    auto* const stop = static_cast<TabStopObject*>(construct(pg::cid::TabStop));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(errorOfSet(stop, "position", core.doubleToAtom(-0.5)), 2004);
    EXPECT_EQ(errorOfSet(stop, "position", core.doubleToAtom(0)), 0);
    EXPECT_EQ(errorOfSet(stop, "position", core.doubleToAtom(nan)), 0);
    EXPECT_TRUE(std::isnan(stop->get_position()));
    EXPECT_EQ(errorOfSet(stop, "alignment", str("left")), 2008);
    EXPECT_EQ(errorOfSet(stop, "alignment", str("decimal")), 0);
    EXPECT_EQ(readText(stop, "alignment"), "decimal");
    EXPECT_EQ(errorClassOf([&] { toplevel->setPublicProperty(stop, text("alignment"), nullObjectAtom); }),
              "TypeError");
    EXPECT_EQ(errorOfSet(stop, "decimalAlignmentToken", nullObjectAtom), 2007);
    EXPECT_EQ(errorOfSet(stop, "decimalAlignmentToken", str(",")), 0);
    EXPECT_EQ(readText(stop, "decimalAlignmentToken"), ",");
}

TEST_F(TextEngineClassesTest, TabStopWithABadAlignmentRaisesBeforeItsPosition)
{
    int32_t error = 0;
    makeOrError(pg::cid::TabStop, "Sn", &error, text("left"), -1.0);
    EXPECT_EQ(error, 2008);
    makeOrError(pg::cid::TabStop, "Sn", &error, text("end"), -1.0);
    EXPECT_EQ(error, 2004);
    auto* const stop = static_cast<TabStopObject*>(
        makeOrError(pg::cid::TabStop, "SnS", &error, text("center"), 12.5, text(".")));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(stop->alignmentCode(), TabStopObject::kCenter);
    EXPECT_EQ(stop->get_position(), 12.5);
}

TEST_F(TextEngineClassesTest, JustifierForLocaleChoosesByTheFirstTwoCharacters)
{
    struct Row {
        const char* locale;
        uint32_t cid; // of the answer; 0 for error 2004
    };
    const Row rows[] = {
        {"ja-JP", pg::cid::EastAsianJustifier}, {"zh", pg::cid::EastAsianJustifier},
        {"ko_KR", pg::cid::EastAsianJustifier}, {"JA", pg::cid::SpaceJustifier},
        {"en", pg::cid::SpaceJustifier},        {"e", 0},
        {nullptr, 0},
    };
    for (const Row& row : rows) {
        int32_t error = 0;
        ScriptObject* const made = forLocale(str(row.locale), &error);
        const std::string label = row.locale ? row.locale : "null";
        if (row.cid == 0) {
            EXPECT_EQ(error, 2004) << label;
            continue;
        }
        ASSERT_EQ(error, 0) << label;
        ASSERT_NE(made, nullptr) << label;
        EXPECT_EQ(made->traits(), toplevel->getPlayerClassTraits(row.cid)) << label;
        EXPECT_EQ(readText(made, "locale"), row.locale) << label;
    }
    int32_t error = 0;
    ScriptObject* const japanese = forLocale(str("ja-JP"), &error);
    EXPECT_EQ(readText(japanese, "lineJustification"), "allButLast");
    EXPECT_EQ(readText(japanese, "justificationStyle"), "pushInKinsoku");
    ScriptObject* const english = forLocale(str("en"), &error);
    EXPECT_EQ(readText(english, "lineJustification"), "unjustified");
    EXPECT_EQ(read(english, "letterSpacing"), falseAtom);
}

TEST_F(TextEngineClassesTest, TheBaseJustifierCannotBeConstructed)
{
    int32_t error = 0;
    makeOrError(pg::cid::TextJustifier, "SS", &error, text("en"), text("unjustified"));
    EXPECT_EQ(error, 2012);
    // A script's subclass passes the check and inherits the base's clone.
    ScriptObject* own = nullptr;
    ASSERT_EQ(errorOf([&] { own = module.make("ScriptJustifier"); }), 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(readText(own, "locale"), "en");
    EXPECT_EQ(readText(own, "lineJustification"), "unjustified");
    Atom copied = undefinedAtom;
    ASSERT_EQ(errorOf([&] { copied = toplevel->callPublicMethod(own->atom(), text("clone"), ""); }), 0);
    EXPECT_TRUE(isNull(copied));
    EXPECT_EQ(static_cast<TextJustifierObject*>(own)->getEngineJustifier(), nullptr);
}

TEST_F(TextEngineClassesTest, JustifierSettersCheckTheirValues)
{
    int32_t error = 0;
    makeOrError(pg::cid::SpaceJustifier, "SSb", &error, text("en"), text("justify"), 0);
    EXPECT_EQ(error, 2008);
    makeOrError(pg::cid::SpaceJustifier, "SSb", &error, text("e"), text("unjustified"), 0);
    EXPECT_EQ(error, 2004);
    EXPECT_EQ(errorClassOf([&] {
                  toplevel->constructObject(toplevel->getPlayerClass(pg::cid::SpaceJustifier), "aS", nullObjectAtom,
                                            text("unjustified"));
              }),
              "TypeError");

    SpaceJustifierObject* const justifier = space();
    EXPECT_EQ(errorOfSet(justifier, "lineJustification", str("all")), 2008);
    EXPECT_EQ(errorOfSet(justifier, "lineJustification", nullObjectAtom), 2007);
    EXPECT_EQ(errorOfSet(justifier, "lineJustification", str("allIncludingLast")), 0);
    EXPECT_EQ(readText(justifier, "lineJustification"), "allIncludingLast");
    EXPECT_EQ(errorOf([&] { justifier->setLocale(text("e")); }), 2004);
    EXPECT_EQ(errorOf([&] { justifier->setLocale(nullptr); }), 2007);
    EXPECT_EQ(errorOf([&] { justifier->setLocale(text("en")); }), 0);

    EastAsianJustifierObject* const east = eastAsian();
    EXPECT_EQ(errorOfSet(east, "justificationStyle", str("")), 2008);
    EXPECT_EQ(errorClassOf([&] { toplevel->setPublicProperty(east, text("justificationStyle"), nullObjectAtom); }),
              "TypeError");
    EXPECT_EQ(errorOfSet(east, "justificationStyle", str("prioritizeLeastAdjustment")), 0);
    EXPECT_EQ(readText(east, "justificationStyle"), "prioritizeLeastAdjustment");
}

TEST_F(TextEngineClassesTest, SpacingsKeepTheirOrder)
{
    SpaceJustifierObject* const justifier = space();
    EXPECT_EQ(readNumber(justifier, "minimumSpacing"), 0.5);
    EXPECT_EQ(readNumber(justifier, "optimumSpacing"), 1.0);
    EXPECT_EQ(readNumber(justifier, "maximumSpacing"), 1.5);
    EXPECT_EQ(errorOfSet(justifier, "minimumSpacing", core.doubleToAtom(1.2)), 2004);
    EXPECT_EQ(justifier->get_minimumSpacing(), 0.5);
    EXPECT_EQ(errorOfSet(justifier, "maximumSpacing", core.doubleToAtom(2)), 0);
    EXPECT_EQ(errorOfSet(justifier, "optimumSpacing", core.doubleToAtom(1.5)), 0);
    EXPECT_EQ(errorOfSet(justifier, "minimumSpacing", core.doubleToAtom(1.2)), 0);
    EXPECT_EQ(errorOfSet(justifier, "minimumSpacing", core.doubleToAtom(-0.1)), 2004);
    EXPECT_EQ(errorOfSet(justifier, "maximumSpacing", core.doubleToAtom(1.4)), 2004);
    EXPECT_EQ(errorOfSet(justifier, "optimumSpacing", core.doubleToAtom(1.1)), 2004);
    EXPECT_EQ(errorOfSet(justifier, "optimumSpacing", core.doubleToAtom(std::nan(""))), 0);
    EXPECT_EQ(readNumber(justifier, "minimumSpacing"), 1.2);
    EXPECT_EQ(readNumber(justifier, "maximumSpacing"), 2);
}

TEST_F(TextEngineClassesTest, CloneCopiesEverySettingRefusedSpacingsIncluded)
{
    SpaceJustifierObject* const justifier = space("fr-CA", "allButLast", true);
    // A NaN optimum passes its setter, after which any minimum and maximum do.
    EXPECT_EQ(errorOfSet(justifier, "optimumSpacing", core.doubleToAtom(std::nan(""))), 0);
    EXPECT_EQ(errorOfSet(justifier, "minimumSpacing", core.doubleToAtom(3)), 0);
    EXPECT_EQ(errorOfSet(justifier, "maximumSpacing", core.doubleToAtom(0.25)), 0);
    Atom copied = undefinedAtom;
    ASSERT_EQ(errorOf([&] { copied = toplevel->callPublicMethod(justifier->atom(), text("clone"), ""); }), 0);
    ASSERT_TRUE(isObject(copied));
    auto* const copy = static_cast<SpaceJustifierObject*>(atomPtr<ScriptObject>(copied));
    EXPECT_NE(copy, justifier);
    EXPECT_EQ(readText(copy, "locale"), "fr-CA");
    EXPECT_EQ(readText(copy, "lineJustification"), "allButLast");
    EXPECT_TRUE(copy->get_letterSpacing());
    EXPECT_EQ(copy->get_minimumSpacing(), 3);
    EXPECT_TRUE(std::isnan(copy->get_optimumSpacing()));
    EXPECT_EQ(copy->get_maximumSpacing(), 0.25);

    EastAsianJustifierObject* const east = eastAsian("pushOutOnly");
    ASSERT_EQ(errorOf([&] { copied = toplevel->callPublicMethod(east->atom(), text("clone"), ""); }), 0);
    ASSERT_TRUE(isObject(copied));
    ScriptObject* const eastCopy = atomPtr<ScriptObject>(copied);
    EXPECT_NE(eastCopy, east);
    EXPECT_EQ(readText(eastCopy, "locale"), "ja");
    EXPECT_EQ(readText(eastCopy, "justificationStyle"), "pushOutOnly");
}

TEST_F(TextEngineClassesTest, FactoriesMakeNativeObjectsWhoseMembersReadBackTheSetters)
{
    auto* const stop = dynamic_cast<TabStopObject*>(
        constructWith(pg::cid::TabStop, "SnS", text("decimal"), 40.0, text(".")));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->get_position(), 40);
    EXPECT_EQ(std::string(Utf8StringHolder(stop->get_decimalAlignmentToken()).c_str()), ".");
    auto* const justifier = dynamic_cast<SpaceJustifierObject*>(space("de", "allIncludingLast", true));
    ASSERT_NE(justifier, nullptr);
    EXPECT_EQ(std::string(Utf8StringHolder(justifier->get_locale()).c_str()), "de");
    EXPECT_TRUE(justifier->get_letterSpacing());
    EXPECT_EQ(errorOfSet(justifier, "letterSpacing", falseAtom), 0);
    EXPECT_FALSE(justifier->get_letterSpacing());
    EXPECT_EQ(errorOfSet(justifier, "maximumSpacing", core.doubleToAtom(1.75)), 0);
    EXPECT_EQ(justifier->get_maximumSpacing(), 1.75);
    EXPECT_NE(dynamic_cast<EastAsianJustifierObject*>(eastAsian()), nullptr);
    // The base class's factory makes its native object for a subclass of any kind; the
    // base itself is only refused by its constructor.
    EXPECT_NE(dynamic_cast<TextJustifierObject*>(toplevel->getPlayerClass(pg::cid::TextJustifier)->createInstance(
                  toplevel->getPlayerClass(pg::cid::TextJustifier)->ivtable(), nullptr)),
              nullptr);
}

TEST_F(TextEngineClassesTest, EngineRecordsAreBuiltOnceFromTheSettings)
{
    SpaceJustifierObject* const justifier = space("en", "allIncludingLast", true);
    EXPECT_EQ(errorOfSet(justifier, "maximumSpacing", core.doubleToAtom(2.0)), 0);
    EXPECT_EQ(errorOfSet(justifier, "optimumSpacing", core.doubleToAtom(1.25)), 0);
    EXPECT_EQ(errorOfSet(justifier, "minimumSpacing", core.doubleToAtom(0.3)), 0);
    cts::Justifier* record = nullptr;
    ASSERT_EQ(errorOf([&] { record = justifier->getEngineJustifier(); }), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mode, cts::kJustifyAll);
    const auto* const spaceRecord = static_cast<const cts::SpaceJustifier*>(record);
    // Class 5, the word spaces: floor(v * 2048 + 0.5).
    EXPECT_EQ(spaceRecord->classRecords[1].min, 614);
    EXPECT_EQ(spaceRecord->classRecords[1].optimum, 2560);
    EXPECT_EQ(spaceRecord->classRecords[1].max, 4096);
    EXPECT_EQ(spaceRecord->letterSpacing.min, 0);
    EXPECT_EQ(spaceRecord->letterSpacing.optimum, 0);
    EXPECT_EQ(spaceRecord->letterSpacing.max, 2048);
    EXPECT_EQ(errorOfSet(justifier, "lineJustification", str("unjustified")), 0);
    EXPECT_EQ(errorOfSet(justifier, "maximumSpacing", core.doubleToAtom(3.0)), 0);
    EXPECT_EQ(justifier->getEngineJustifier(), record);
    EXPECT_EQ(record->mode, cts::kJustifyAll);
    EXPECT_EQ(spaceRecord->classRecords[1].max, 4096);

    SpaceJustifierObject* const plain = space();
    cts::Justifier* plainRecord = nullptr;
    ASSERT_EQ(errorOf([&] { plainRecord = plain->getEngineJustifier(); }), 0);
    EXPECT_EQ(static_cast<const cts::SpaceJustifier*>(plainRecord)->letterSpacing.max, 0);
    EXPECT_EQ(plainRecord->mode, cts::kJustifyNone);

    EastAsianJustifierObject* const east = eastAsian("prioritizeLeastAdjustment");
    cts::Justifier* eastRecord = nullptr;
    ASSERT_EQ(errorOf([&] { eastRecord = east->getEngineJustifier(); }), 0);
    ASSERT_NE(eastRecord, nullptr);
    EXPECT_EQ(eastRecord->style, cts::kEastAsianLeastAdjustment);
    EXPECT_EQ(eastRecord->mode, cts::kJustifyAllButLast);
    EXPECT_EQ(errorOfSet(east, "justificationStyle", str("pushOutOnly")), 0);
    EXPECT_EQ(east->getEngineJustifier()->style, cts::kEastAsianLeastAdjustment);

    auto* const base = static_cast<TextJustifierObject*>(
        toplevel->getPlayerClass(pg::cid::TextJustifier)
            ->createInstance(toplevel->getPlayerClass(pg::cid::TextJustifier)->ivtable(), nullptr));
    EXPECT_EQ(base->getEngineJustifier(), nullptr);
}

} // namespace
} // namespace test
} // namespace ovrik
