// NumberFormatter, CurrencyFormatter and their parse results over both real libraries, on
// an available-locale list of the tests' own (en-US, de-DE, fr-FR, ar-SA; the current
// locale en-US), reached through the classes' public names as a movie's code reaches
// them: the status a read leaves and a write sets, formatting of ints, uints and
// Numbers, parsing, the national digits, currency codes and symbols, and ICU's own
// formatter as the oracle of every text the platform decides.
#include "testsupport/PlayerApiTest.h"

#include "api/system/globalization/CurrencyFormatterObject.h"
#include "api/system/globalization/NumberFormatterObject.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "platform/LocaleServices.h"

#include "vm/builtins/VectorObject.h"
#include "vm/core/String.h"

#include <unicode/unum.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class NumberFormatterTest : public PlayerApiTest {
protected:
    NumberFormatterTest()
    {
        globalization::releaseAvailableLocales();
        platform::LocaleServicesOverrides overrides;
        overrides.availableIdentifiers = std::vector<std::string>{"en_US", "de_DE", "fr_FR", "ar_SA"};
        overrides.currentIdentifier = "en_US";
        m_overrides.emplace(std::move(overrides));
    }
    ~NumberFormatterTest() override { globalization::releaseAvailableLocales(); }

    static std::string text(const String* s) { return s ? coretest::text(s) : "<null>"; }
    std::string text(Atom value) { return isString(value) ? text(atomPtr<String>(value)) : "<not a string>"; }
    std::string utf8(const std::u16string& units) { return text(core.newStringUTF16(units.c_str())); }

    template <class Body>
    int32_t thrown(Body&& body)
    {
        m_lastThrown = asMovie(std::forward<Body>(body));
        return errorIdOf(m_lastThrown);
    }
    std::string thrownMessage() { return m_lastThrown ? text(core.atomToString(m_lastThrown->atom())) : ""; }

    ScriptObject* numberFormatter(const char* name) { return constructWith(pg::cid::NumberFormatter, "S", str(name)); }
    ScriptObject* currencyFormatter(const char* name)
    {
        return constructWith(pg::cid::CurrencyFormatter, "S", str(name));
    }

    // A property or a method of the public interface, as the movie's code; no error.
    Atom get(const ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    void set(ScriptObject* object, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }), nullptr) << name;
    }
    template <class... Args>
    Atom call(const ScriptObject* object, const char* name, const char* signature, Args... args)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->callPublicMethod(object->atom(), str(name), signature, args...); }),
                  nullptr)
            << name;
        return value;
    }
    std::string status(const ScriptObject* object) { return text(get(object, "lastOperationStatus")); }
    double number(Atom value) { return AvmCore::toNumber(value); }
    Atom num(double value) { return core.doubleToAtom(value); }
    Atom string(const char* value) { return stringAtom(str(value)); }

    // ICU's text of `value` in a fresh formatter of `style`, with `configure` applied first.
    template <class Configure>
    std::string icuFormat(const char* locale, UNumberFormatStyle style, double value, Configure&& configure)
    {
        UErrorCode error = U_ZERO_ERROR;
        UNumberFormat* icu = unum_open(style, nullptr, 0, locale, nullptr, &error);
        configure(icu);
        char16_t buffer[512] = {};
        unum_formatDouble(icu, value, buffer, 512, nullptr, &error);
        unum_close(icu);
        EXPECT_TRUE(U_SUCCESS(error)) << locale;
        return utf8(buffer);
    }
    std::string icuFormat(const char* locale, UNumberFormatStyle style, double value)
    {
        return icuFormat(locale, style, value, [](UNumberFormat*) {});
    }
    std::string icuFormatInt(const char* locale, int64_t value)
    {
        UErrorCode error = U_ZERO_ERROR;
        UNumberFormat* icu = unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &error);
        char16_t buffer[128] = {};
        unum_formatInt64(icu, value, buffer, 128, nullptr, &error);
        unum_close(icu);
        return utf8(buffer);
    }
    // A currency formatter of ICU's whose currency text is the ISO code, as ours holds it.
    std::string icuCurrencyWithCode(const char* locale, const char16_t* code, double value)
    {
        return icuFormat(locale, UNUM_CURRENCY, value, [&](UNumberFormat* icu) {
            UErrorCode error = U_ZERO_ERROR;
            unum_setSymbol(icu, UNUM_CURRENCY_SYMBOL, code, -1, &error);
        });
    }

    std::optional<platform::ScopedLocaleServicesOverrides> m_overrides;
    ExceptionRecord* m_lastThrown = nullptr;
};

TEST_F(NumberFormatterTest, PropertyReadsLeaveTheStatusAndWritesSetIt)
{
    struct Case {
        const char* property;
        Atom value;
    };
    ScriptObject* numbers = numberFormatter("en-US");
    ScriptObject* money = currencyFormatter("en-US");
    ASSERT_NE(numbers, nullptr);
    ASSERT_NE(money, nullptr);
    const std::vector<Case> shared = {
        {"fractionalDigits", num(2)}, {"useGrouping", falseAtom}, {"groupingPattern", string("3;*")},
        {"digitsType", num(0x30)},    {"leadingZero", trueAtom},  {"trailingZeros", trueAtom},
        {"negativeSymbol", string("-")}, {"decimalSeparator", string(",")}, {"groupingSeparator", string(".")},
    };
    std::vector<Case> numberCases = shared;
    numberCases.push_back({"negativeNumberFormat", num(2)});
    std::vector<Case> moneyCases = shared;
    moneyCases.push_back({"negativeCurrencyFormat", num(9)});
    moneyCases.push_back({"positiveCurrencyFormat", num(2)});
    const char* const failingFormat[] = {"negativeNumberFormat", "negativeCurrencyFormat"};
    ScriptObject* const objects[] = {numbers, money};
    const std::vector<Case>* const cases[] = {&numberCases, &moneyCases};
    for (int which = 0; which < 2; ++which) {
        ScriptObject* object = objects[which];
        for (const Case& c : *cases[which]) {
            set(object, failingFormat[which], num(99));
            ASSERT_EQ(status(object), "invalidAttrValue");
            get(object, c.property);
            EXPECT_EQ(status(object), "invalidAttrValue") << c.property << " read";
            set(object, c.property, c.value);
            EXPECT_EQ(status(object), "noError") << c.property << " write";
            const Atom back = get(object, c.property);
            EXPECT_EQ(text(core.atomToString(back)), text(core.atomToString(c.value))) << c.property;
        }
    }
    // The ISO code and the symbol read alike.
    set(money, "negativeCurrencyFormat", num(99));
    get(money, "currencyISOCode");
    get(money, "currencySymbol");
    get(money, "actualLocaleIDName");
    EXPECT_EQ(status(money), "invalidAttrValue");
}

TEST_F(NumberFormatterTest, NegativeNumberFormatOutOfRangeKeepsTheOldValue)
{
    ScriptObject* object = numberFormatter("en-US");
    ASSERT_NE(object, nullptr);
    const double before = number(get(object, "negativeNumberFormat"));
    set(object, "negativeNumberFormat", num(5));
    EXPECT_EQ(status(object), "invalidAttrValue");
    EXPECT_EQ(number(get(object, "negativeNumberFormat")), before);
    set(object, "negativeNumberFormat", num(4));
    EXPECT_EQ(status(object), "noError");
    EXPECT_EQ(number(get(object, "negativeNumberFormat")), 4);
    EXPECT_EQ(text(call(object, "formatNumber", "n", -12.0)), "12 -");
}

TEST_F(NumberFormatterTest, FormatsNaNAndTheIntegerExtremesExactly)
{
    ScriptObject* object = numberFormatter("en-US");
    ASSERT_NE(object, nullptr);
    set(object, "negativeNumberFormat", num(7));
    ASSERT_EQ(status(object), "invalidAttrValue");
    EXPECT_EQ(text(call(object, "formatNumber", "n", kNaN)), "NaN");
    EXPECT_EQ(status(object), "invalidAttrValue");

    EXPECT_EQ(text(call(object, "formatInt", "i", std::numeric_limits<int32_t>::min())),
              icuFormatInt("en_US", std::numeric_limits<int32_t>::min()));
    EXPECT_EQ(status(object), "noError");
    EXPECT_EQ(text(call(object, "formatUint", "u", std::numeric_limits<uint32_t>::max())),
              icuFormatInt("en_US", std::numeric_limits<uint32_t>::max()));
    EXPECT_EQ(text(call(object, "formatInt", "i", -2147483647 - 1)), "-2,147,483,648");
}

TEST_F(NumberFormatterTest, TextsLongerThanTheStackBufferComeBackWhole)
{
    ScriptObject* object = numberFormatter("en-US");
    ASSERT_NE(object, nullptr);
    // Osmanya digits are surrogate pairs: 999 fraction digits make about 2,000 units.
    set(object, "fractionalDigits", num(999));
    set(object, "trailingZeros", trueAtom);
    set(object, "digitsType", get(toplevel->getPlayerClass(pg::cid::NationalDigitsType), "OSMANYA"));
    ASSERT_EQ(status(object), "noError");
    std::u16string osmanyaFive = u"\U000104A5";
    std::u16string zeros;
    for (int i = 0; i < 998; ++i)
        zeros += u"\U000104A0";
    const std::string expected = utf8(u"\U000104A0." + osmanyaFive + zeros);
    EXPECT_EQ(text(call(object, "formatNumber", "n", 0.5)), expected);
    EXPECT_EQ(status(object), "noError");
    EXPECT_EQ(text(call(object, "formatInt", "i", 0)), utf8(u"\U000104A0." + zeros + u"\U000104A0"));

    // A symbol longer than the 32-unit buffer of a symbol read.
    ScriptObject* money = currencyFormatter("en-US");
    const std::string longSymbol(100, 'S');
    call(money, "setCurrency", "ss", "EUR", longSymbol.c_str());
    EXPECT_EQ(status(money), "noError");
    EXPECT_EQ(text(get(money, "currencySymbol")), longSymbol);
    EXPECT_EQ(text(get(money, "currencyISOCode")), "EUR");
}

TEST_F(NumberFormatterTest, ParseNumberTakesOnlyAWholeNumber)
{
    ScriptObject* object = numberFormatter("en-US");
    ASSERT_NE(object, nullptr);
    struct Case {
        const char16_t* text;
        double value;
        const char* status;
    } const cases[] = {
        {u" 12 ", 12, "noError"},
        {u"\u00A012.5\u00A0", 12.5, "noError"},
        {u"-1,234.5", -1234.5, "noError"},
        {u"12a", kNaN, "parseError"},
        {u"a12", kNaN, "parseError"},
        {u"+12", kNaN, "parseError"},
        {u"abc", kNaN, "parseError"},
    };
    for (const Case& c : cases) {
        const double value = number(call(object, "parseNumber", "S", core.newStringUTF16(c.text)));
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << utf8(c.text) << " gave " << value;
        else
            EXPECT_EQ(value, c.value) << utf8(c.text);
        EXPECT_EQ(status(object), c.status) << utf8(c.text);
    }
}

TEST_F(NumberFormatterTest, ParseFindsTheFirstNumberAndWhereItLies)
{
    ScriptObject* object = numberFormatter("en-US");
    ASSERT_NE(object, nullptr);
    struct Case {
        const char* text;
        double value;
        int32_t start;
        int32_t end;
        const char* status;
    } const cases[] = {
        {"abc -12", -12, 4, 7, "noError"},
        {"12 apples", 12, 0, 2, "noError"},
        {"abc", kNaN, 2147483647, 2147483647, "parseError"},
        {"no digits here", kNaN, 2147483647, 2147483647, "parseError"},
    };
    for (const Case& c : cases) {
        const Atom result = call(object, "parse", "s", c.text);
        ASSERT_TRUE(toplevel->isInstanceOfPlayerClass(result, pg::cid::NumberParseResult)) << c.text;
        const ScriptObject* parsed = atomPtr<ScriptObject>(result);
        const double value = number(get(parsed, "value"));
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << c.text;
        else
            EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(AvmCore::toInt32(get(parsed, "startIndex")), c.start) << c.text;
        EXPECT_EQ(AvmCore::toInt32(get(parsed, "endIndex")), c.end) << c.text;
        EXPECT_EQ(status(object), c.status) << c.text;
    }
}

TEST_F(NumberFormatterTest, DevanagariDigitsFormatAndParseBack)
{
    ScriptObject* object = numberFormatter("en-US");
    ASSERT_NE(object, nullptr);
    set(object, "digitsType", get(toplevel->getPlayerClass(pg::cid::NationalDigitsType), "DEVANAGARI"));
    EXPECT_EQ(number(get(object, "digitsType")), 0x966);
    const Atom formatted = call(object, "formatInt", "i", 123);
    EXPECT_EQ(text(formatted), utf8(u"\u0967\u0968\u0969"));
    EXPECT_EQ(number(call(object, "parseNumber", "S", atomPtr<String>(formatted))), 123);
    EXPECT_EQ(status(object), "noError");
}

TEST_F(NumberFormatterTest, NationalDigitsTypeNamesEachZeroDigit)
{
    struct Case {
        const char* name;
        uint32_t zero;
    } const cases[] = {
        {"EUROPEAN", 0x30},     {"ARABIC_INDIC", 0x660}, {"EXTENDED_ARABIC_INDIC", 0x6F0}, {"NKO", 0x7C0},
        {"DEVANAGARI", 0x966},  {"BENGALI", 0x9E6},      {"GURMUKHI", 0xA66},   {"GUJARATI", 0xAE6},
        {"ORIYA", 0xB66},       {"TAMIL", 0xBE6},        {"TELUGU", 0xC66},     {"KANNADA", 0xCE6},
        {"MALAYALAM", 0xD66},   {"THAI", 0xE50},         {"LAO", 0xED0},        {"TIBETAN", 0xF20},
        {"MYANMAR", 0x1040},    {"MYANMAR_SHAN", 0x1090}, {"KHMER", 0x17E0},    {"MONGOLIAN", 0x1810},
        {"LIMBU", 0x1946},      {"NEW_TAI_LUE", 0x19D0}, {"BALINESE", 0x1B50},  {"SUNDANESE", 0x1BB0},
        {"LEPCHA", 0x1C40},     {"OL_CHIKI", 0x1C50},    {"VAI", 0xA620},       {"SAURASHTRA", 0xA8D0},
        {"KAYAH_LI", 0xA900},   {"CHAM", 0xAA50},        {"FULL_WIDTH", 0xFF10}, {"OSMANYA", 0x104A0},
    };
    ScriptObject* digits = toplevel->getPlayerClass(pg::cid::NationalDigitsType);
    ScriptObject* object = numberFormatter("en-US");
    for (const Case& c : cases) {
        const Atom zero = get(digits, c.name);
        EXPECT_EQ(number(zero), c.zero) << c.name;
        // Every one of them is a digits type the formatter takes.
        set(object, "digitsType", zero);
        EXPECT_EQ(status(object), "noError") << c.name;
    }
}

TEST_F(NumberFormatterTest, ParseResultsDefaultToNothingFound)
{
    ScriptObject* plain = construct(pg::cid::NumberParseResult);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(std::isnan(number(get(plain, "value"))));
    EXPECT_EQ(AvmCore::toInt32(get(plain, "startIndex")), 2147483647);
    EXPECT_EQ(AvmCore::toInt32(get(plain, "endIndex")), 2147483647);
    ScriptObject* given = constructWith(pg::cid::NumberParseResult, "nii", 1.5, 2, 3);
    EXPECT_EQ(number(get(given, "value")), 1.5);
    EXPECT_EQ(AvmCore::toInt32(get(given, "startIndex")), 2);
    EXPECT_EQ(AvmCore::toInt32(get(given, "endIndex")), 3);

    ScriptObject* money = construct(pg::cid::CurrencyParseResult);
    ASSERT_NE(money, nullptr);
    EXPECT_TRUE(std::isnan(number(get(money, "value"))));
    EXPECT_EQ(text(get(money, "currencyString")), "");
    ScriptObject* euros = constructWith(pg::cid::CurrencyParseResult, "ns", 2.5, "EUR");
    EXPECT_EQ(number(get(euros, "value")), 2.5);
    EXPECT_EQ(text(get(euros, "currencyString")), "EUR");
}

TEST_F(NumberFormatterTest, NullArgumentsAreNamed)
{
    ScriptObject* numbers = numberFormatter("en-US");
    ScriptObject* money = currencyFormatter("en-US");
    auto* numberClass = toplevel->getPlayerClass(pg::cid::NumberFormatter);
    auto* currencyClass = toplevel->getPlayerClass(pg::cid::CurrencyFormatter);
    const Atom null = nullObjectAtom;
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* named;
    } const cases[] = {
        {"number locale", [&] { toplevel->constructObject(numberClass, "S", nullptr); }, "requestedLocaleIDName"},
        {"currency locale", [&] { toplevel->constructObject(currencyClass, "S", nullptr); }, "requestedLocaleIDName"},
        {"decimalSeparator", [&] { toplevel->setPublicProperty(numbers, str("decimalSeparator"), null); }, "value"},
        {"groupingSeparator", [&] { toplevel->setPublicProperty(numbers, str("groupingSeparator"), null); }, "value"},
        {"negativeSymbol", [&] { toplevel->setPublicProperty(money, str("negativeSymbol"), null); }, "value"},
        {"groupingPattern", [&] { toplevel->setPublicProperty(money, str("groupingPattern"), null); }, "value"},
        {"currency decimalSeparator", [&] { toplevel->setPublicProperty(money, str("decimalSeparator"), null); },
         "value"},
        {"parseNumber", [&] { toplevel->callPublicMethod(numbers->atom(), str("parseNumber"), "S", nullptr); },
         "parseString"},
        {"parse", [&] { toplevel->callPublicMethod(numbers->atom(), str("parse"), "S", nullptr); }, "parseString"},
        {"currency parse", [&] { toplevel->callPublicMethod(money->atom(), str("parse"), "S", nullptr); }, "value"},
        {"setCurrency code",
         [&] { toplevel->callPublicMethod(money->atom(), str("setCurrency"), "SS", nullptr, str("$")); },
         "currencyISOCode"},
        {"setCurrency symbol",
         [&] { toplevel->callPublicMethod(money->atom(), str("setCurrency"), "SS", str("USD"), nullptr); },
         "currencySymbol"},
        {"symbol check",
         [&] {
             toplevel->callPublicMethod(money->atom(), str("formattingWithCurrencySymbolIsSafe"), "S", nullptr);
         },
         "requestedISOCode"},
        {"currency result",
         [&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::CurrencyParseResult), "nS", 1.0, nullptr); },
         "symbol"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thrown(c.body), 2007) << c.what;
        EXPECT_NE(thrownMessage().find(c.named), std::string::npos) << c.what << ": " << thrownMessage();
    }
    // A refused write is no write: the separator is still the locale's.
    EXPECT_EQ(text(get(numbers, "decimalSeparator")), ".");
}

TEST_F(NumberFormatterTest, AvailableLocalesAreTheNumberFormatServices)
{
    for (uint32_t cid : {pg::cid::NumberFormatter, pg::cid::CurrencyFormatter}) {
        const Atom list = call(toplevel->getPlayerClass(cid), "getAvailableLocaleIDNames", "");
        const auto* names = dynamic_cast<const ObjectVectorObject*>(atomPtr<ScriptObject>(list));
        ASSERT_NE(names, nullptr);
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < names->length(); ++i)
            texts.push_back(text(names->getUintProperty(i)));
        EXPECT_EQ(texts, (std::vector<std::string>{"en-US", "de-DE", "fr-FR", "ar-SA"}));
    }
    ScriptObject* object = numberFormatter("de-DE");
    EXPECT_EQ(text(get(object, "actualLocaleIDName")), "de-DE");
    EXPECT_EQ(text(get(object, "requestedLocaleIDName")), "de-DE");
}

// formatNumber's text equals ICU's for the same locale, by default and with two fixed
// fraction digits.
TEST_F(NumberFormatterTest, FormatNumberAgreesWithTheIcuFormatter)
{
    const char* const locales[][2] = {{"en-US", "en_US"}, {"de-DE", "de_DE"}, {"fr-FR", "fr_FR"}, {"ar-SA", "ar_SA"}};
    const double values[] = {0, 1, -1, 0.5, 1234.5678, -1234.5678, 1234567.891, 0.001, 1e15, -0.25, 123456789012.0};
    for (const auto& locale : locales) {
        ScriptObject* plain = numberFormatter(locale[0]);
        ScriptObject* fixed = numberFormatter(locale[0]);
        ASSERT_NE(plain, nullptr);
        set(fixed, "fractionalDigits", num(2));
        set(fixed, "trailingZeros", trueAtom);
        for (double value : values) {
            EXPECT_EQ(text(call(plain, "formatNumber", "n", value)), icuFormat(locale[1], UNUM_DECIMAL, value))
                << locale[0] << " " << value;
            EXPECT_EQ(text(call(fixed, "formatNumber", "n", value)),
                      icuFormat(locale[1], UNUM_DECIMAL, value, [](UNumberFormat* icu) {
                          unum_setAttribute(icu, UNUM_MAX_FRACTION_DIGITS, 2);
                          unum_setAttribute(icu, UNUM_MIN_FRACTION_DIGITS, 2);
                      }))
                << locale[0] << " " << value << " fixed";
        }
    }
}

TEST_F(NumberFormatterTest, EachFormatterReachesItsOwnSeparators)
{
    ScriptObject* numbers = numberFormatter("en-US");
    set(numbers, "decimalSeparator", string(","));
    set(numbers, "groupingSeparator", string("'"));
    EXPECT_EQ(text(call(numbers, "formatNumber", "n", 1234.5)), "1'234,5");

    ScriptObject* money = currencyFormatter("en-US");
    set(money, "decimalSeparator", string(","));
    set(money, "groupingSeparator", string("'"));
    EXPECT_EQ(status(money), "noError");
    EXPECT_EQ(text(get(money, "decimalSeparator")), ",");
    EXPECT_EQ(text(get(money, "groupingSeparator")), "'");
    const std::string expected = icuFormat("en_US", UNUM_CURRENCY, 1234.5, [](UNumberFormat* icu) {
        UErrorCode error = U_ZERO_ERROR;
        unum_setSymbol(icu, UNUM_MONETARY_SEPARATOR_SYMBOL, u",", -1, &error);
        unum_setSymbol(icu, UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL, u"'", -1, &error);
        unum_setSymbol(icu, UNUM_CURRENCY_SYMBOL, u"USD", -1, &error);
    });
    EXPECT_EQ(text(call(money, "format", "n", 1234.5)), expected);
    // A number formatter's separators are not the currency ones.
    EXPECT_EQ(text(get(currencyFormatter("en-US"), "decimalSeparator")), ".");
}

TEST_F(NumberFormatterTest, CurrencyFormatShowsTheCodeUnlessTheSymbolIsAsked)
{
    const char* const locales[][2] = {{"en-US", "en_US"}, {"de-DE", "de_DE"}};
    const char16_t* const codes[] = {u"USD", u"EUR"};
    for (int i = 0; i < 2; ++i) {
        ScriptObject* money = currencyFormatter(locales[i][0]);
        ASSERT_NE(money, nullptr);
        const std::string withCode = icuCurrencyWithCode(locales[i][1], codes[i], 1234.5);
        const std::string withSymbol = icuFormat(locales[i][1], UNUM_CURRENCY, 1234.5);
        ASSERT_NE(withCode, withSymbol);
        EXPECT_EQ(text(call(money, "format", "n", 1234.5)), withCode) << locales[i][0];
        EXPECT_EQ(text(call(money, "format", "nb", 1234.5, 1)), withSymbol) << locales[i][0];
        EXPECT_EQ(text(call(money, "format", "n", 1234.5)), withCode) << locales[i][0];
        EXPECT_EQ(text(call(money, "format", "n", kNaN)), "NaN");
        EXPECT_EQ(text(get(money, "currencyISOCode")), utf8(codes[i]));
    }
}

TEST_F(NumberFormatterTest, SetCurrencyRefusesALowerCaseCodeWithItsSymbol)
{
    ScriptObject* money = currencyFormatter("en-US");
    ASSERT_NE(money, nullptr);
    const std::string symbol = text(get(money, "currencySymbol"));
    call(money, "setCurrency", "ss", "usd", "US$");
    EXPECT_EQ(status(money), "illegalArgumentError");
    EXPECT_EQ(text(get(money, "currencyISOCode")), "USD");
    EXPECT_EQ(text(get(money, "currencySymbol")), symbol);

    call(money, "setCurrency", "ss", "EUR", "E");
    EXPECT_EQ(status(money), "noError");
    EXPECT_EQ(text(get(money, "currencyISOCode")), "EUR");
    EXPECT_EQ(text(get(money, "currencySymbol")), "E");
    EXPECT_EQ(text(call(money, "format", "nb", 2.0, 1)),
              icuFormat("en_US", UNUM_CURRENCY, 2.0, [](UNumberFormat* icu) {
                  UErrorCode error = U_ZERO_ERROR;
                  unum_setSymbol(icu, UNUM_CURRENCY_SYMBOL, u"E", -1, &error);
              }));
}

TEST_F(NumberFormatterTest, CurrencySymbolIsSafeOnlyForTheOwnCode)
{
    ScriptObject* money = currencyFormatter("en-US");
    ASSERT_NE(money, nullptr);
    struct Case {
        const char* code;
        bool safe;
    } const cases[] = {{"USD", true}, {"EUR", false}, {"usd", false}, {"", false}};
    for (const Case& c : cases) {
        set(money, "negativeCurrencyFormat", num(99));
        ASSERT_EQ(status(money), "invalidAttrValue");
        EXPECT_EQ(call(money, "formattingWithCurrencySymbolIsSafe", "s", c.code), c.safe ? trueAtom : falseAtom)
            << c.code;
        EXPECT_EQ(status(money), "noError") << c.code;
    }
}

TEST_F(NumberFormatterTest, CurrencyParseReadsTheAmountAndItsCode)
{
    ScriptObject* money = currencyFormatter("en-US");
    ASSERT_NE(money, nullptr);
    struct Case {
        const char* text;
        double value;
        const char* currency;
        const char* status;
    } const cases[] = {
        {"USD 12.50", 12.5, "USD", "noError"},
        {"-USD 12.50", -12.5, "USD", "noError"},
        {"12.50", 12.5, "", "noError"},
        {"(USD 12.50)", kNaN, "", "parseError"},
        {"USD", kNaN, "", "parseError"},
        {"no amount", kNaN, "", "parseError"},
    };
    auto check = [&](const Case& c) {
        const Atom result = call(money, "parse", "s", c.text);
        ASSERT_TRUE(toplevel->isInstanceOfPlayerClass(result, pg::cid::CurrencyParseResult)) << c.text;
        const ScriptObject* parsed = atomPtr<ScriptObject>(result);
        const double value = number(get(parsed, "value"));
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << c.text;
        else
            EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(text(get(parsed, "currencyString")), c.currency) << c.text;
        EXPECT_EQ(status(money), c.status) << c.text;
    };
    for (const Case& c : cases)
        check(c);
    // Parentheses are of the configured negative format's class once it is one of theirs.
    set(money, "negativeCurrencyFormat", num(14));
    check({"(USD 12.50)", -12.5, "USD", "noError"});
}

TEST_F(NumberFormatterTest, CurrencyFormatsReadBackEachApart)
{
    ScriptObject* money = currencyFormatter("en-US");
    ASSERT_NE(money, nullptr);
    const double negative = number(get(money, "negativeCurrencyFormat"));
    set(money, "positiveCurrencyFormat", num(3));
    EXPECT_EQ(status(money), "noError");
    EXPECT_EQ(number(get(money, "positiveCurrencyFormat")), 3);
    EXPECT_EQ(number(get(money, "negativeCurrencyFormat")), negative);
    set(money, "negativeCurrencyFormat", num(8));
    EXPECT_EQ(number(get(money, "negativeCurrencyFormat")), 8);
    EXPECT_EQ(number(get(money, "positiveCurrencyFormat")), 3);
    set(money, "positiveCurrencyFormat", num(4));
    EXPECT_EQ(status(money), "invalidAttrValue");
    EXPECT_EQ(number(get(money, "positiveCurrencyFormat")), 3);
    // The explicit formats are expanded with the currency text in force.
    EXPECT_EQ(text(call(money, "format", "n", 1234.5)), "1,234.50 USD");
    EXPECT_EQ(text(call(money, "format", "nb", -1234.5, 1)), "-1,234.50 $");
}

} // namespace
} // namespace ovrik::test
