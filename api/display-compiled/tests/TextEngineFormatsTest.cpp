// The text engine's font descriptions and element formats through the real player-global
// block: their defaults, the setters' check order (lock, null, value), the locks, the
// clones, the compatibility tests over device fonts and a movie's embedded fonts, the
// locale record, and the font metrics of the built-in font and of real font files
// against FreeType's reading of their tables.
#include "testsupport/AppUrlStream.h"
#include "testsupport/PlayerApiTest.h"

#include "api/text/TextFieldObject.h"
#include "api/text/engine/ElementFormatObject.h"
#include "api/text/engine/FontDescriptionObject.h"
#include "player/core/FontEngine.h"
#include "player/core/SCharacter.h"
#include "player/core/TextEngineFontFace.h"
#include "player/display/DisplayList.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerToplevel.h"
#include "text/layout/CoreServices.h"
#include "text/layout/Locale.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/OpenTypeWriter.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"
#include "text/layout/tests/SystemFonts.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StringHolders.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class TextEngineFormatsTest : public PlayerApiTest {
protected:
    TextEngineFormatsTest()
    {
        movie->swfVersion = 10;
        movie->actionScript3 = true;
    }

    Atom s(const char* value) { return value ? stringAtom(str(value)) : nullObjectAtom; }
    Atom n(double value) { return core.doubleToAtom(value); }
    std::string text(Atom value)
    {
        if (isNull(value))
            return "(null)";
        return Utf8StringHolder(core.atomToString(value)).c_str();
    }
    Atom get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    std::string getText(ScriptObject* object, const char* name) { return text(get(object, name)); }
    double getNumber(ScriptObject* object, const char* name) { return AvmCore::toNumber(get(object, name)); }
    ExceptionRecord* setting(ScriptObject* object, const char* name, Atom value)
    {
        return asMovie([&] { toplevel->setPublicProperty(object, str(name), value); });
    }
    int32_t set(ScriptObject* object, const char* name, Atom value) { return errorIdOf(setting(object, name, value)); }
    // The message of a thrown error; "" for nothing thrown.
    std::string messageOf(ExceptionRecord* thrown)
    {
        if (!thrown || !isObject(thrown->atom()))
            return "";
        return text(toplevel->getPublicProperty(thrown->atom(), str("message")));
    }
    // The object `cid` makes of atom arguments, or null with what it threw.
    ScriptObject* make(uint32_t cid, std::vector<Atom> arguments, ExceptionRecord** thrown)
    {
        arguments.insert(arguments.begin(), nullObjectAtom);
        Atom made = undefinedAtom;
        *thrown = asMovie(
            [&] { made = toplevel->getPlayerClass(cid)->construct(int32_t(arguments.size() - 1), arguments.data()); });
        return isObject(made) ? atomPtr<ScriptObject>(made) : nullptr;
    }
    FontDescriptionObject* description(std::vector<Atom> arguments = {})
    {
        ExceptionRecord* thrown = nullptr;
        auto* const made = dynamic_cast<FontDescriptionObject*>(make(pg::cid::FontDescription, arguments, &thrown));
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
        return made;
    }
    ElementFormatObject* format(std::vector<Atom> arguments = {})
    {
        ExceptionRecord* thrown = nullptr;
        auto* const made = dynamic_cast<ElementFormatObject*>(make(pg::cid::ElementFormat, arguments, &thrown));
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
        return made;
    }
    ScriptObject* cloneOf(ScriptObject* object)
    {
        Atom copied = undefinedAtom;
        EXPECT_EQ(asMovie([&] { copied = toplevel->callPublicMethod(object->atom(), str("clone"), ""); }), nullptr);
        return isObject(copied) ? atomPtr<ScriptObject>(copied) : nullptr;
    }
    // FontDescription.<method>(name, weight, posture): the answer, or what it threw.
    bool compatible(const char* method, Atom name, Atom weight, Atom posture, ExceptionRecord** thrown)
    {
        Atom answer = undefinedAtom;
        *thrown = asMovie([&] {
            answer = toplevel->callPublicMethod(toplevel->getPlayerClass(pg::cid::FontDescription)->atom(), str(method),
                                                "aaa", name, weight, posture);
        });
        return answer == trueAtom;
    }
    ScriptObject* metricsOf(ElementFormatObject* format)
    {
        Atom metrics = undefinedAtom;
        ExceptionRecord* const thrown =
            asMovie([&] { metrics = toplevel->callPublicMethod(format->atom(), str("getFontMetrics"), ""); });
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
        return isObject(metrics) ? atomPtr<ScriptObject>(metrics) : nullptr;
    }
    // The em box's x, y, width and height, then the eight numbers in constructor order.
    std::vector<double> metricValues(ElementFormatObject* format)
    {
        ScriptObject* const metrics = metricsOf(format);
        if (!metrics)
            return {};
        const Atom box = get(metrics, "emBox");
        if (!isObject(box))
            return {};
        ScriptObject* const rectangle = atomPtr<ScriptObject>(box);
        std::vector<double> values;
        for (const char* name : {"x", "y", "width", "height"})
            values.push_back(getNumber(rectangle, name));
        for (const char* name : {"strikethroughOffset", "strikethroughThickness", "underlineOffset",
                                 "underlineThickness", "subscriptOffset", "subscriptScale", "superscriptOffset",
                                 "superscriptScale"})
            values.push_back(getNumber(metrics, name));
        return values;
    }
    ElementFormatObject* formatOf(const char* fontName, const char* lookup, double size)
    {
        return format({description({s(fontName), s("normal"), s("normal"), s(lookup)})->atom(), n(size)});
    }
};


// What getFontMetrics should answer for a font file, from FreeType's reading of its
// 'head', 'hhea', 'OS/2', 'post' and 'BASE' tables: the twelve values of metricValues,
// those of a missing 'OS/2' left out.
class MetricsOracle {
public:
    MetricsOracle() { FT_Init_FreeType(&m_library); }
    ~MetricsOracle() { FT_Done_FreeType(m_library); }
    MetricsOracle(const MetricsOracle&) = delete;
    MetricsOracle& operator=(const MetricsOracle&) = delete;

    std::vector<std::optional<double>> expected(const std::vector<uint8_t>& bytes, int faceIndex, double size)
    {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(m_library, bytes.data(), FT_Long(bytes.size()), faceIndex, &face) != 0) {
            ADD_FAILURE() << "FreeType cannot open the font";
            return {};
        }
        const double upem = face->units_per_EM;
        const auto* const os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const auto* const hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        const auto* const post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
        // The typographic line metrics when they stand, else the horizontal header's.
        int32_t ascender = hhea ? hhea->Ascender : 0;
        int32_t descender = hhea ? hhea->Descender : 0;
        if (os2 && os2->sTypoDescender < os2->sTypoAscender) {
            ascender = os2->sTypoAscender;
            descender = os2->sTypoDescender;
            if (hhea && descender > 0 && hhea->Descender < 0)
                descender = -descender;
        }
        const std::vector<uint8_t> base = table(face, TTAG_BASE);
        int32_t top[2] = {};
        int32_t bottom[2] = {};
        for (int axis = 0; axis < 2; ++axis) {
            const std::optional<int32_t> roman = baseCoordinate(base, axis, "romn");
            const std::optional<int32_t> ideographicTop = baseCoordinate(base, axis, "idtp");
            const std::optional<int32_t> ideographic = baseCoordinate(base, axis, "ideo");
            const int32_t origin = roman ? *roman : axis == 0 ? 0 : -descender;
            top[axis] = ideographicTop ? *ideographicTop : ideographic ? *ideographic + int32_t(upem) : origin + ascender;
            bottom[axis] = ideographic ? *ideographic : origin + descender;
        }
        const auto scaled = [&](double units) { return size * (units / upem); };
        std::vector<std::optional<double>> values = {
            scaled(bottom[1]),
            scaled(-double(top[0])),
            scaled(double(top[1]) - bottom[1]),
            scaled(double(top[0]) - bottom[0]),
        };
        const auto fromOs2 = [&](auto value) -> std::optional<double> {
            return os2 ? std::optional<double>(value) : std::nullopt;
        };
        values.push_back(fromOs2(os2 ? scaled(-double(os2->yStrikeoutPosition)) : 0));
        values.push_back(fromOs2(os2 ? scaled(os2->yStrikeoutSize) : 0));
        values.push_back(scaled(post ? -double(post->underlinePosition) : 0));
        values.push_back(scaled(post ? post->underlineThickness : 0));
        values.push_back(fromOs2(os2 ? os2->ySubscriptYOffset / upem : 0));
        values.push_back(fromOs2(os2 ? os2->ySubscriptYSize / upem : 0));
        values.push_back(fromOs2(os2 ? -os2->ySuperscriptYOffset / upem : 0));
        values.push_back(fromOs2(os2 ? os2->ySuperscriptYSize / upem : 0));
        FT_Done_Face(face);
        return values;
    }

private:
    static std::vector<uint8_t> table(FT_Face face, FT_ULong tag)
    {
        FT_ULong length = 0;
        if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0)
            return {};
        std::vector<uint8_t> bytes(length);
        FT_Load_Sfnt_Table(face, tag, 0, bytes.data(), &length);
        return bytes;
    }
    static uint32_t u16(const std::vector<uint8_t>& b, size_t at)
    {
        return at + 2 <= b.size() ? uint32_t(b[at]) << 8 | b[at + 1] : 0;
    }
    static std::string tagAt(const std::vector<uint8_t>& b, size_t at)
    {
        return at + 4 <= b.size() ? std::string(b.begin() + long(at), b.begin() + long(at) + 4) : "";
    }
    // The coordinate of `baseline` for the default script on an axis (0 horizontal).
    static std::optional<int32_t> baseCoordinate(const std::vector<uint8_t>& b, int axis, const char* baseline)
    {
        if (b.empty() || u16(b, 0) != 1)
            return std::nullopt;
        const size_t axisTable = u16(b, axis == 0 ? 4 : 6);
        if (axisTable == 0)
            return std::nullopt;
        const size_t tags = axisTable + u16(b, axisTable);
        const size_t scripts = axisTable + u16(b, axisTable + 2);
        std::optional<size_t> index;
        for (size_t i = 0; i < u16(b, tags) && !index; ++i) {
            if (tagAt(b, tags + 2 + 4 * i) == baseline)
                index = i;
        }
        if (!index)
            return std::nullopt;
        for (size_t i = 0; i < u16(b, scripts); ++i) {
            if (tagAt(b, scripts + 2 + 6 * i) != "DFLT")
                continue;
            const size_t script = scripts + u16(b, scripts + 2 + 6 * i + 4);
            const size_t values = script + u16(b, script);
            const size_t coordinate = values + u16(b, values + 4 + 2 * *index);
            return int32_t(int16_t(u16(b, coordinate + 2)));
        }
        return std::nullopt;
    }

    FT_Library m_library = nullptr;
};

// ---- Font descriptions

TEST_F(TextEngineFormatsTest, FontDescriptionDefaultsChecksLockAndClone)
{
    FontDescriptionObject* const plain = description();
    ASSERT_NE(plain, nullptr);
    const std::pair<const char*, const char*> defaults[] = {
        {"fontName", "_serif"},   {"fontWeight", "normal"},    {"fontPosture", "normal"},
        {"fontLookup", "device"}, {"renderingMode", "cff"},    {"cffHinting", "horizontalStem"},
        {"locked", "false"},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(getText(plain, name), value) << name;

    struct Case {
        const char* property;
        Atom value;
        int32_t error;
        const char* message; // a fragment of it; null for no error
        const char* readBack;
    };
    FontDescriptionObject* const font = description();
    const Case cases[] = {
        {"fontLookup", s("DEVICE"), 2008, "Parameter fontLookup must be one of the accepted values.", "device"},
        {"fontLookup", s("embeddedCFF"), 0, nullptr, "embeddedCFF"},
        {"fontWeight", nullObjectAtom, 2007, "Parameter fontWeight must be non-null.", "normal"},
        {"fontWeight", s("bold"), 0, nullptr, "bold"},
        {"fontPosture", s("oblique"), 2008, "Parameter fontPosture", "normal"},
        {"fontPosture", s("italic"), 0, nullptr, "italic"},
        {"renderingMode", s("CFF"), 2008, "Parameter renderingMode", "cff"},
        {"renderingMode", s("normal"), 0, nullptr, "normal"},
        {"cffHinting", nullObjectAtom, 2007, "Parameter cffHinting", "horizontalStem"},
        {"cffHinting", s("none"), 0, nullptr, "none"},
        {"fontName", nullObjectAtom, 2007, "Parameter fontName", "_serif"},
        {"fontName", s(" Any, text at all "), 0, nullptr, " Any, text at all "},
    };
    for (const Case& c : cases) {
        ExceptionRecord* const thrown = setting(font, c.property, c.value);
        EXPECT_EQ(errorIdOf(thrown), c.error) << c.property << " " << text(c.value);
        if (c.message) {
            EXPECT_NE(messageOf(thrown).find(c.message), std::string::npos) << messageOf(thrown);
        }
        EXPECT_EQ(getText(font, c.property), c.readBack) << c.property;
    }

    EXPECT_EQ(set(font, "locked", falseAtom), 0) << "an unlocked description takes false";
    EXPECT_EQ(set(font, "locked", trueAtom), 0);
    // The lock comes before the null and value checks, and is never released.
    const std::pair<const char*, Atom> refused[] = {
        {"locked", falseAtom},   {"locked", trueAtom},        {"fontName", nullObjectAtom},
        {"fontName", s("Sans")}, {"fontLookup", s("DEVICE")}, {"cffHinting", s("none")},
    };
    for (const auto& [property, value] : refused) {
        ExceptionRecord* const thrown = setting(font, property, value);
        EXPECT_EQ(errorIdOf(thrown), 2185) << property;
        EXPECT_NE(messageOf(thrown).find("The FontDescription object is locked"), std::string::npos);
    }
    EXPECT_EQ(getText(font, "locked"), "true");
    EXPECT_EQ(getText(font, "fontName"), " Any, text at all ");

    ScriptObject* const copy = cloneOf(font);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, font);
    for (const char* name : {"fontName", "fontWeight", "fontPosture", "fontLookup", "renderingMode", "cffHinting"})
        EXPECT_EQ(getText(copy, name), getText(font, name)) << name;
    EXPECT_EQ(getText(copy, "locked"), "false");
    EXPECT_EQ(getText(font, "locked"), "true");
}

TEST_F(TextEngineFormatsTest, FontDescriptionConstructorAssignsInItsParametersOrder)
{
    struct Case {
        std::vector<Atom> arguments;
        int32_t error;
        const char* named;
    };
    const Case cases[] = {
        {{s("Serif"), s("heavy")}, 2008, "fontWeight"},
        {{nullObjectAtom, s("heavy")}, 2007, "fontName"},
        {{s("Serif"), s("bold"), s("oblique"), s("DEVICE")}, 2008, "fontPosture"},
        {{s("Serif"), s("bold"), s("italic"), s("device"), s("gpu"), nullObjectAtom}, 2008, "renderingMode"},
        {{s("Serif"), s("bold"), s("italic"), s("device"), s("normal"), nullObjectAtom}, 2007, "cffHinting"},
    };
    for (const Case& c : cases) {
        ExceptionRecord* thrown = nullptr;
        EXPECT_EQ(make(pg::cid::FontDescription, c.arguments, &thrown), nullptr) << c.named;
        EXPECT_EQ(errorIdOf(thrown), c.error) << c.named;
        EXPECT_NE(messageOf(thrown).find(std::string("Parameter ") + c.named + " must"), std::string::npos)
            << messageOf(thrown);
    }
}

TEST_F(TextEngineFormatsTest, DeviceFontCompatibilityAsksTheEnginesDeviceFonts)
{
    struct Case {
        Atom name;
        Atom weight;
        Atom posture;
        int32_t error;
        bool compatible;
    };
    const Case cases[] = {
        {s("DejaVu Sans"), s("normal"), s("normal"), 0, true},
        {s("DejaVu Sans"), s("bold"), s("normal"), 0, true},
        {s("No Such Family Anywhere"), s("normal"), s("normal"), 0, false},
        {nullObjectAtom, s("normal"), s("normal"), 2007, false},
        {s("DejaVu Sans"), nullObjectAtom, s("normal"), 2007, false},
        {s("DejaVu Sans"), s("normal"), nullObjectAtom, 2007, false},
        {s("DejaVu Sans"), s("Bold"), s("normal"), 2008, false},
        {s("DejaVu Sans"), s("normal"), s("Italic"), 2008, false},
    };
    for (const Case& c : cases) {
        ExceptionRecord* thrown = nullptr;
        const bool answer = compatible("isDeviceFontCompatible", c.name, c.weight, c.posture, &thrown);
        EXPECT_EQ(errorIdOf(thrown), c.error) << text(c.name) << " " << text(c.weight) << " " << text(c.posture);
        EXPECT_EQ(answer, c.compatible) << text(c.name) << " " << text(c.weight);
    }
}

TEST_F(TextEngineFormatsTest, ADeviceLookupMapsGenericNamesAndTriesEachName)
{
    cts::CoreServices* const services = player.textEngineServices();
    ASSERT_NE(services, nullptr);
    const auto device = [&](const char16_t* family, bool bold) {
        cts::ErrorCell err = 0;
        return services->fontRequest(services->fontRequestContext, &err, reinterpret_cast<const uint16_t*>(family),
                                     uint32_t(std::char_traits<char16_t>::length(family)), bold, false);
    };
    cts::ErrorCell err = 0;
    cts::Font* const builtin = services->getBuiltinFont(&err);
    cts::Font* const sans = device(u"DejaVu Sans", false);
    cts::Font* const serif = device(u"DejaVu Serif", false);
    ASSERT_NE(sans, nullptr);
    ASSERT_NE(serif, nullptr);
    struct Case {
        const char* names;
        const char* weight;
        cts::Font* expected;
    };
    const Case cases[] = {
        {"_serif", "normal", serif},
        {"_sans", "normal", sans},
        {"No Such Family Anywhere, DejaVu Sans", "normal", sans},
        {"No Such Family Anywhere", "normal", builtin},
        {"", "normal", builtin},
        {"DejaVu Sans", "bold", device(u"DejaVu Sans", true)},
    };
    for (const Case& c : cases) {
        FontDescriptionObject* const font = description({s(c.names), s(c.weight)});
        cts::Font* found = nullptr;
        EXPECT_EQ(asMovie([&] { found = findTextEngineFont(toplevel, font->record()); }), nullptr);
        EXPECT_EQ(found, c.expected) << c.names << " " << c.weight;
    }
    EXPECT_EQ(findTextEngineFont(toplevel, nullptr), builtin);
}

TEST_F(TextEngineFormatsTest, DeviceFontMetricsAreTheirTablesAtTheFormatsSize)
{
    MetricsOracle oracle;
    for (const char* family : {"DejaVu Sans", "Noto Sans CJK JP"}) {
        const cts::test::SystemFontFile file = cts::test::findSystemFamily(family);
        ASSERT_FALSE(file.path.empty()) << "fontconfig has no family " << family;
        for (double size : {12.0, 30.5}) {
            const std::vector<std::optional<double>> expected =
                oracle.expected(cts::test::readFontFile(file.path), file.index, size);
            const std::vector<double> values = metricValues(formatOf(family, "device", size));
            ASSERT_EQ(values.size(), expected.size()) << family;
            for (size_t i = 0; i < values.size(); ++i) {
                ASSERT_TRUE(expected[i].has_value()) << family << " value " << i;
                EXPECT_DOUBLE_EQ(values[i], *expected[i]) << family << " " << size << " value " << i;
            }
        }
    }
}

// A movie of SWF 10 with a DefineFont4 font and a DefineFont3 font of one name, the first
// bold, the second regular, delivered into the fixture's own movie so that its code's
// running movie is the one that embeds them.
class EmbeddedFontsTest : public TextEngineFormatsTest {
protected:
    static constexpr uint16_t kFont4Id = 1;
    static constexpr uint16_t kFont3Id = 2;

    void SetUp() override
    {
        swfgen::Movie built;
        built.version = 10;
        built.timeline.add(swfgen::tags::defineFont4(
            kFont4Id, "Shared", true, false,
            swfgen::cffOpenTypeFont(TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", "ab", "DejaVuSans", false, false)));
        swfgen::tags::Font classic;
        classic.name = "Shared";
        swfgen::tags::Glyph glyph;
        swfgen::StyleChange start;
        start.moveTo = std::make_pair(2048, -2048);
        start.fill1 = 1;
        glyph.outline = {start, swfgen::StraightEdge{10240, 0}, swfgen::StraightEdge{0, -10240},
                         swfgen::StraightEdge{-10240, 0}, swfgen::StraightEdge{0, 10240}};
        glyph.code = 'a';
        glyph.advance = 14000;
        classic.glyphs.push_back(glyph);
        classic.ascent = 16000;
        built.timeline.add(swfgen::tags::defineFont2(kFont3Id, classic, true));
        built.timeline.showFrame();

        movie->securityContext = &context;
        vello::AppUrlStream(built.build()).deliver(*movie, 1 << 20);
        loadedList = vello::DisplayList::create(nullptr, gc());
        loadedList->player = &player;
        movie->setDisplayList(loadedList);
        movie->actionScript3 = true;
        ASSERT_EQ(movie->buildFrame(0), 0);
        m_font4 = movie->findCharacter(kFont4Id);
        ASSERT_NE(m_font4, nullptr);
        // The player's globals install the text engine's fonts; this fixture has none.
        vello::installTextEngineFonts();
    }
    void TearDown() override
    {
        if (m_font4)
            m_font4->releaseFontRuntime();
        vello::installFontEngine(nullptr);
        // The glyph-record hooks stay: the built-in font's record, made while they were
        // installed, is released through them when the player's engine goes.
    }

    vello::SCharacter* m_font4 = nullptr;
};

TEST_F(EmbeddedFontsTest, TextEngineFontsAreCompatibleExactlyWhereClassicFieldsAreNot)
{
    auto* const fields = static_cast<TextFieldClass*>(toplevel->getPlayerClass(pg::cid::TextField));
    struct Case {
        const char* weight;
        const char* posture;
        const char* fieldStyle;
        bool engine;
        bool field;
    };
    const Case cases[] = {
        {"bold", "normal", "bold", true, false},
        {"normal", "normal", "regular", false, true},
        {"normal", "italic", "italic", false, false},
    };
    for (const Case& c : cases) {
        ExceptionRecord* thrown = nullptr;
        EXPECT_EQ(compatible("isFontCompatible", s("Shared"), s(c.weight), s(c.posture), &thrown), c.engine)
            << c.fieldStyle;
        EXPECT_EQ(thrown, nullptr);
        bool field = !c.field;
        EXPECT_EQ(asMovie([&] { field = fields->isFontCompatible(str("Shared"), str(c.fieldStyle)); }), nullptr);
        EXPECT_EQ(field, c.field) << c.fieldStyle;
    }
    ExceptionRecord* thrown = nullptr;
    EXPECT_FALSE(compatible("isFontCompatible", s(""), nullObjectAtom, nullObjectAtom, &thrown))
        << "an empty name answers before the style is checked";
    EXPECT_EQ(thrown, nullptr);
    compatible("isFontCompatible", s("Shared"), s("bold"), nullObjectAtom, &thrown);
    EXPECT_EQ(errorIdOf(thrown), 2007);
    compatible("isFontCompatible", s("Shared"), s("heavy"), s("normal"), &thrown);
    EXPECT_EQ(errorIdOf(thrown), 2008);
}

TEST_F(EmbeddedFontsTest, AnEmbeddedLookupFindsTheMoviesFontByNameListAndStyle)
{
    cts::Font* const engineFont = m_font4->fontEngineInstance();
    ASSERT_NE(engineFont, nullptr);
    cts::ErrorCell err = 0;
    cts::Font* const builtin = player.textEngineServices()->getBuiltinFont(&err);
    ASSERT_NE(builtin, nullptr);
    struct Case {
        const char* names;
        const char* weight;
        const char* lookup;
        bool embedded; // else the built-in font
    };
    const Case cases[] = {
        {"Shared", "bold", "embeddedCFF", true},
        {"Missing,  Shared", "bold", "embeddedCFF", true},
        {"Missing ,Shared", "bold", "embeddedCFF", true},
        {"Missing,,Shared", "bold", "embeddedCFF", false}, // an empty name ends the list
        {"Shared", "normal", "embeddedCFF", false},
        {"Shared", "bold", "device", false},
    };
    for (const Case& c : cases) {
        FontDescriptionObject* const font = description({s(c.names), s(c.weight), s("normal"), s(c.lookup)});
        ASSERT_NE(font, nullptr);
        cts::Font* found = nullptr;
        EXPECT_EQ(asMovie([&] { found = findTextEngineFont(toplevel, font->record()); }), nullptr);
        EXPECT_EQ(found, c.embedded ? engineFont : builtin) << c.names << " " << c.weight << " " << c.lookup;
    }
}

TEST_F(EmbeddedFontsTest, AnEmbeddedFontMeasuresItsOwnTables)
{
    MetricsOracle oracle;
    const std::vector<uint8_t> bytes =
        swfgen::cffOpenTypeFont(TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", "ab", "DejaVuSans", false, false);
    FontDescriptionObject* const font = description({s("Shared"), s("bold"), s("normal"), s("embeddedCFF")});
    ElementFormatObject* const f = format({font->atom(), n(16)});
    const std::vector<std::optional<double>> expected = oracle.expected(bytes, 0, 16);
    const std::vector<double> values = metricValues(f);
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // The written font has no 'OS/2': its strikeout and script values are the
        // engine's own defaults, which no table gives.
        if (expected[i]) {
            EXPECT_DOUBLE_EQ(values[i], *expected[i]) << "value " << i;
        }
    }
    ElementFormatObject* const missing = formatOf("No Such Family Anywhere", "embeddedCFF", 16);
    EXPECT_NE(metricValues(missing)[3], values[3]) << "the embedded font, not the built-in one";
}

// ---- Element formats

TEST_F(TextEngineFormatsTest, ElementFormatDefaultsAndSetterRules)
{
    ElementFormatObject* const plain = format();
    ASSERT_NE(plain, nullptr);
    const std::pair<const char*, const char*> defaults[] = {
        {"fontSize", "12"},           {"color", "0"},
        {"alpha", "1"},               {"textRotation", "auto"},
        {"dominantBaseline", "roman"}, {"alignmentBaseline", "useDominantBaseline"},
        {"baselineShift", "0"},       {"kerning", "on"},
        {"trackingRight", "0"},       {"trackingLeft", "0"},
        {"locale", "en"},             {"breakOpportunity", "auto"},
        {"digitCase", "default"},     {"digitWidth", "default"},
        {"ligatureLevel", "common"},  {"typographicCase", "default"},
        {"locked", "false"},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(getText(plain, name), value) << name;
    const Atom made = get(plain, "fontDescription");
    ASSERT_TRUE(isObject(made));
    auto* const madeFont = dynamic_cast<FontDescriptionObject*>(atomPtr<ScriptObject>(made));
    ASSERT_NE(madeFont, nullptr);
    EXPECT_EQ(getText(madeFont, "fontName"), "_serif");
    EXPECT_EQ(getText(madeFont, "locked"), "true");
    EXPECT_EQ(plain->record()->m_fontDescriptionRecord, madeFont->record());
    EXPECT_EQ(set(madeFont, "fontName", s("Sans")), 2185);

    struct Case {
        const char* property;
        Atom value;
        int32_t error;
        const char* readBack;
    };
    ElementFormatObject* const f = format();
    const Case cases[] = {
        {"fontSize", n(20), 0, "20"},
        {"fontSize", n(-1), 2004, "20"},
        {"fontSize", n(kNaN), 0, "0"},
        {"fontSize", n(0), 0, "0"},
        {"fontSize", n(kInfinity), 0, "Infinity"},
        {"alpha", n(2), 0, "1"},
        {"alpha", n(-0.5), 0, "0"},
        {"alpha", n(0.25), 0, "0.25"},
        {"alpha", n(kNaN), 0, "0"},
        {"trackingLeft", n(kNaN), 0, "0"},
        {"trackingRight", n(-3.5), 0, "-3.5"},
        {"baselineShift", n(kNaN), 0, "NaN"},
        {"color", n(0xFFFFFFFFu), 0, "4294967295"},
        {"kerning", s("ON"), 2008, "on"},
        {"kerning", nullObjectAtom, 2007, "on"},
        {"kerning", s("auto"), 0, "auto"},
        {"dominantBaseline", s("useDominantBaseline"), 2008, "roman"},
        {"dominantBaseline", s("ideographicCenter"), 0, "ideographicCenter"},
        {"alignmentBaseline", s("useDominantBaseline"), 0, "useDominantBaseline"},
        {"alignmentBaseline", s("descent"), 0, "descent"},
        {"textRotation", s("rotate90"), 0, "rotate90"},
        {"textRotation", s("rotate360"), 2008, "rotate90"},
        {"breakOpportunity", s("all"), 0, "all"},
        {"digitCase", s("oldStyle"), 0, "oldStyle"},
        {"digitWidth", s("Tabular"), 2008, "default"},
        {"ligatureLevel", s("exotic"), 0, "exotic"},
        {"typographicCase", s("capsAndSmallCaps"), 0, "capsAndSmallCaps"},
        {"locale", nullObjectAtom, 2007, "en"},
        {"locale", s("xx-Nowhere"), 0, "xx-Nowhere"},
        {"fontDescription", nullObjectAtom, 2007, nullptr},
    };
    for (const Case& c : cases) {
        ExceptionRecord* const thrown = setting(f, c.property, c.value);
        EXPECT_EQ(errorIdOf(thrown), c.error) << c.property << " " << text(c.value);
        if (c.error == 2007 || c.error == 2008) {
            EXPECT_NE(messageOf(thrown).find(std::string("Parameter ") + c.property + " must"), std::string::npos)
                << messageOf(thrown);
        }
        if (c.readBack) {
            EXPECT_EQ(getText(f, c.property), c.readBack) << c.property << " " << text(c.value);
        }
    }
    EXPECT_EQ(f->record()->m_textRotation, ElementFormatRecord::kRotate90) << "rotate90 is the engine's code 3";

    // The unknown locale reads back as given and resolves to "en"'s record.
    EXPECT_EQ(f->record()->localeRecord(), cts::findLocale("en"));
    EXPECT_EQ(format({nullObjectAtom, n(12), n(0), n(1), s("auto"), s("roman"), s("roman"), n(0), s("on"), n(0), n(0),
                      s("ja")})
                  ->record()
                  ->localeRecord(),
              cts::findLocale("ja"));
}

TEST_F(TextEngineFormatsTest, ALockedFormatRefusesEverySetterFirst)
{
    ElementFormatObject* const f = format();
    EXPECT_EQ(set(f, "locked", falseAtom), 0);
    EXPECT_EQ(set(f, "locked", trueAtom), 0);
    const std::pair<const char*, Atom> refused[] = {
        {"locked", falseAtom},      {"kerning", nullObjectAtom},  {"kerning", s("ON")},
        {"fontSize", n(-1)},        {"fontSize", n(30)},          {"fontDescription", nullObjectAtom},
        {"locale", nullObjectAtom}, {"alpha", n(0.5)},            {"typographicCase", s("caps")},
    };
    for (const auto& [property, value] : refused) {
        ExceptionRecord* const thrown = setting(f, property, value);
        EXPECT_EQ(errorIdOf(thrown), 2184) << property;
        EXPECT_NE(messageOf(thrown).find("The ElementFormat object is locked"), std::string::npos) << property;
    }
    EXPECT_EQ(getText(f, "locked"), "true");
    EXPECT_EQ(getText(f, "fontSize"), "12");

    auto* const copy = dynamic_cast<ElementFormatObject*>(cloneOf(f));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(getText(copy, "locked"), "false");
}

TEST_F(TextEngineFormatsTest, ElementFormatConstructorAssignsInItsParametersOrder)
{
    struct Case {
        const char* label;
        std::vector<Atom> tail; // after the font description
        int32_t error;
    };
    const Case cases[] = {
        {"kerning after the first eight",
         {n(14), n(0xFF), n(0.5), s("rotate90"), s("ascent"), s("descent"), n(2), s("ON")},
         2008},
        {"a negative size before the kerning", {n(-1), n(0), n(1), s("auto"), s("roman"), s("roman"), n(0), s("ON")}, 2004},
        {"the dominant baseline before the kerning",
         {n(12), n(0), n(1), s("auto"), s("useDominantBaseline"), s("roman"), n(0), s("ON")},
         2008},
        {"a locked description is taken", {n(12)}, 0},
    };
    for (const Case& c : cases) {
        FontDescriptionObject* const font = description({s("Sans")});
        std::vector<Atom> arguments{font->atom()};
        arguments.insert(arguments.end(), c.tail.begin(), c.tail.end());
        ExceptionRecord* thrown = nullptr;
        make(pg::cid::ElementFormat, arguments, &thrown);
        EXPECT_EQ(errorIdOf(thrown), c.error) << c.label;
        EXPECT_EQ(getText(font, "locked"), "true") << c.label << ": the description was assigned first";
        if (c.error == 0) {
            make(pg::cid::ElementFormat, arguments, &thrown);
            EXPECT_EQ(thrown, nullptr) << c.label;
        }
    }
    ExceptionRecord* thrown = nullptr;
    make(pg::cid::ElementFormat,
         {nullObjectAtom, n(14), n(0xFF), n(0.5), s("rotate90"), s("ascent"), s("descent"), n(2), s("ON")}, &thrown);
    EXPECT_NE(messageOf(thrown).find("Parameter kerning must"), std::string::npos) << messageOf(thrown);
}

TEST_F(TextEngineFormatsTest, CloneCopiesEveryPropertyWithItsOwnLockedDescription)
{
    FontDescriptionObject* const font = description({s("DejaVu Sans"), s("bold"), s("italic"), s("embeddedCFF"),
                                                     s("normal"), s("none")});
    const std::vector<Atom> arguments{font->atom(), n(30.5),        n(0x123456),      n(0.75),       s("rotate270"),
                                      s("ascent"),  s("roman"),     n(kNaN),          s("off"),      n(1.5),
                                      n(-2),        s("fr-CA"),     s("any"),         s("lining"),   s("tabular"),
                                      s("minimum"), s("uppercase")};
    ElementFormatObject* const original = format(arguments);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(set(original, "locked", trueAtom), 0);
    auto* const copy = dynamic_cast<ElementFormatObject*>(cloneOf(original));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    for (const char* name : {"fontSize", "color", "alpha", "textRotation", "dominantBaseline", "alignmentBaseline",
                             "baselineShift", "kerning", "trackingRight", "trackingLeft", "locale", "breakOpportunity",
                             "digitCase", "digitWidth", "ligatureLevel", "typographicCase"})
        EXPECT_EQ(getText(copy, name), getText(original, name)) << name;
    EXPECT_EQ(getText(copy, "locked"), "false");
    FontDescriptionObject* const copiedFont = copy->get_fontDescription();
    ASSERT_NE(copiedFont, nullptr);
    EXPECT_NE(copiedFont, font);
    EXPECT_EQ(copy->record()->m_fontDescriptionRecord, copiedFont->record());
    EXPECT_TRUE(copiedFont->get_locked());
    for (const char* name : {"fontName", "fontWeight", "fontPosture", "fontLookup", "renderingMode", "cffHinting"})
        EXPECT_EQ(getText(copiedFont, name), getText(font, name)) << name;
    EXPECT_EQ(original->get_fontDescription(), font);
}

TEST_F(TextEngineFormatsTest, FactoriesMakeTheNativeObjectsWhoseSmallNativesReadTheirFields)
{
    ScriptObject* const font = construct(pg::cid::FontDescription);
    auto* const native = dynamic_cast<FontDescriptionObject*>(font);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(get(font, "locked"), falseAtom);
    ElementFormatObject* const f = format({font->atom()});
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(native->get_locked());
    EXPECT_EQ(get(font, "locked"), trueAtom);
    EXPECT_EQ(get(f, "fontDescription"), font->atom());
    EXPECT_EQ(get(f, "locked"), falseAtom);
    EXPECT_EQ(set(f, "locked", trueAtom), 0);
    EXPECT_TRUE(f->get_locked());
    EXPECT_EQ(get(f, "locked"), trueAtom);
}

// ---- Font metrics

TEST_F(TextEngineFormatsTest, AMissingFontMeasuresTheBuiltInFont)
{
    struct Case {
        const char* lookup;
        double size;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"device", 12, {0, -8.136, 12, 12, -2.844, 0.6, 0.9, 0.6, 0.075, 0.6, -0.35, 0.6}},
        {"embeddedCFF", 12, {0, -8.136, 12, 12, -2.844, 0.6, 0.9, 0.6, 0.075, 0.6, -0.35, 0.6}},
        {"device", 24, {0, -16.272, 24, 24, -5.688, 1.2, 1.8, 1.2, 0.075, 0.6, -0.35, 0.6}},
        // The em's fractions stay at a size of 0.
        {"device", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0.075, 0.6, -0.35, 0.6}},
    };
    for (const Case& c : cases) {
        ElementFormatObject* const f = formatOf("No Such Family Anywhere", c.lookup, c.size);
        const std::vector<double> values = metricValues(f);
        ASSERT_EQ(values.size(), c.expected.size()) << c.lookup << " " << c.size;
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], c.expected[i], 1e-9) << c.lookup << " " << c.size << " value " << i;
    }
    // A locked format measures like any other.
    ElementFormatObject* const locked = formatOf("No Such Family Anywhere", "device", 12);
    EXPECT_EQ(set(locked, "locked", trueAtom), 0);
    EXPECT_EQ(metricValues(locked).size(), 12u);
}

} // namespace
} // namespace ovrik::test
