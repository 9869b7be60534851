// The globalization classes over both real libraries, on an available-locale list of the
// tests' own (the current locale Swedish) unless a test asks for the platform's: status
// strings and locale-name getters, LocaleID, Collator with its modes, StringTools.
#include "testsupport/PlayerApiTest.h"

#include "api/system/globalization/CollatorObject.h"
#include "api/system/globalization/GlobalizationNatives.h"
#include "api/system/globalization/LocaleIDObject.h"
#include "api/system/globalization/StringToolsObject.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "platform/LocaleServices.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/String.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using globalization::BackendStatus;

class GlobalizationTest : public PlayerApiTest {
protected:
    GlobalizationTest()
    {
        offer(std::vector<std::string>{"en_GB", "en_US", "tr_TR", "de_DE", "fr_FR", "fr_CA", "ar", "he_IL"});
    }
    ~GlobalizationTest() override { globalization::releaseAvailableLocales(); }

    // The list the back-end reads from now on; nullopt is the platform's own.
    void offer(std::optional<std::vector<std::string>> identifiers)
    {
        globalization::releaseAvailableLocales();
        m_overrides.reset();
        platform::LocaleServicesOverrides overrides;
        overrides.availableIdentifiers = std::move(identifiers);
        overrides.currentIdentifier = "sv_SE";
        m_overrides.emplace(std::move(overrides));
    }

    static std::string text(const String* s) { return s ? coretest::text(s) : "<null>"; }
    std::string text(Atom value) { return isString(value) ? text(atomPtr<String>(value)) : "<not a string>"; }

    // What `body` threw, as its error number (0 for nothing thrown).
    template <class Body>
    int32_t thrown(Body&& body)
    {
        m_lastThrown = asMovie(std::forward<Body>(body));
        return errorIdOf(m_lastThrown);
    }
    std::string thrownMessage() { return m_lastThrown ? text(core.atomToString(m_lastThrown->atom())) : ""; }

    LocaleIDObject* localeID(const char* name)
    {
        return static_cast<LocaleIDObject*>(constructWith(pg::cid::LocaleID, "S", str(name)));
    }
    CollatorObject* collator(const char* name, String* mode)
    {
        return static_cast<CollatorObject*>(constructWith(pg::cid::Collator, "SS", str(name), mode));
    }
    StringToolsObject* stringTools(const char* name)
    {
        return static_cast<StringToolsObject*>(constructWith(pg::cid::StringTools, "S", str(name)));
    }
    Atom classConstant(uint32_t cid, const char* name)
    {
        Atom value = undefinedAtom;
        ScriptObject* cls = toplevel->getPlayerClass(cid);
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(cls->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    String* mode(const char* name) { return atomPtr<String>(classConstant(pg::cid::CollatorMode, name)); }

    ScriptObject* strings(std::vector<const char*> texts)
    {
        ObjectVectorObject* vector = VectorClass::of(toplevel)->newVector(toplevel->stringClass(), 0);
        for (const char* t : texts) {
            const Atom value = stringAtom(str(t));
            vector->push(&value, 1);
        }
        return vector;
    }
    std::vector<std::string> texts(const ScriptObject* vector)
    {
        std::vector<std::string> out;
        const auto* list = static_cast<const ObjectVectorObject*>(vector);
        for (uint32_t i = 0; list && i < list->length(); ++i)
            out.push_back(text(list->getUintProperty(i)));
        return out;
    }
    static bool contains(const std::vector<std::string>& list, const char* name)
    {
        for (const std::string& entry : list) {
            if (entry == name)
                return true;
        }
        return false;
    }

    std::optional<platform::ScopedLocaleServicesOverrides> m_overrides;
    ExceptionRecord* m_lastThrown = nullptr;
};

TEST_F(GlobalizationTest, StatusCodesMapToTheirStrings)
{
    struct Case {
        BackendStatus status;
        const char* text;
    } const cases[] = {
        {0, "noError"}, {2, "unexpectedToken"}, {3, "patternSyntaxError"}, {4, "parseError"},
        {5, "invalidAttrValue"}, {6, "illegalArgumentError"}, {7, "numberOverflowError"},
        {8, "invalidCharFound"}, {9, "truncatedCharFound"}, {10, "indexOutOfBoundsError"},
        {11, "platformAPIFailed"}, {12, "unsupportedError"}, {13, "bufferOverflowError"},
        {14, "memoryAllocationError"}, {-127, "usingFallbackWarning"}, {-126, "usingDefaultWarning"},
        {-125, "errorCodeUnknown"}, {1, "errorCodeUnknown"}, {15, "errorCodeUnknown"},
    };
    ScriptObject* object = toplevel->getPlayerClass(pg::cid::LocaleID);
    for (const Case& c : cases)
        EXPECT_EQ(text(lastOperationStatusString(object, c.status)), c.text) << c.status;

    // The class's constants, in declaration order, are the same texts.
    const char* const constants[][2] = {
        {"NO_ERROR", "noError"}, {"USING_FALLBACK_WARNING", "usingFallbackWarning"},
        {"USING_DEFAULT_WARNING", "usingDefaultWarning"}, {"PARSE_ERROR", "parseError"},
        {"UNSUPPORTED_ERROR", "unsupportedError"}, {"ERROR_CODE_UNKNOWN", "errorCodeUnknown"},
        {"PATTERN_SYNTAX_ERROR", "patternSyntaxError"}, {"MEMORY_ALLOCATION_ERROR", "memoryAllocationError"},
        {"ILLEGAL_ARGUMENT_ERROR", "illegalArgumentError"}, {"BUFFER_OVERFLOW_ERROR", "bufferOverflowError"},
        {"INVALID_ATTR_VALUE", "invalidAttrValue"}, {"NUMBER_OVERFLOW_ERROR", "numberOverflowError"},
        {"INVALID_CHAR_FOUND", "invalidCharFound"}, {"TRUNCATED_CHAR_FOUND", "truncatedCharFound"},
        {"INDEX_OUT_OF_BOUNDS_ERROR", "indexOutOfBoundsError"}, {"PLATFORM_API_FAILED", "platformAPIFailed"},
        {"UNEXPECTED_TOKEN", "unexpectedToken"},
    };
    for (const auto& constant : constants)
        EXPECT_EQ(text(classConstant(pg::cid::LastOperationStatus, constant[0])), constant[1]) << constant[0];
    EXPECT_EQ(text(classConstant(pg::cid::LocaleID, "DEFAULT")), "i-default");
    EXPECT_EQ(text(classConstant(pg::cid::CollatorMode, "SORTING")), "sorting");
    EXPECT_EQ(text(classConstant(pg::cid::CollatorMode, "MATCHING")), "matching");
}

TEST_F(GlobalizationTest, LocaleNameGettersLeaveTheStoredStatus)
{
    StringToolsObject* tools = stringTools("en_us");
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(text(tools->get_requestedLocaleIDName()), "en-US");
    EXPECT_EQ(text(tools->get_actualLocaleIDName()), "en-US");
    EXPECT_EQ(text(tools->get_lastOperationStatus()), "noError");

    CollatorObject* fallback = collator("en-NZ", mode("SORTING"));
    ASSERT_NE(fallback, nullptr);
    for (int32_t round = 0; round < 2; ++round) {
        EXPECT_EQ(text(fallback->get_lastOperationStatus()), "usingFallbackWarning") << round;
        EXPECT_EQ(text(fallback->get_requestedLocaleIDName()), "en-NZ") << round;
        EXPECT_EQ(text(fallback->get_actualLocaleIDName()), "en-US") << round;
    }

    CollatorObject* byDefault = collator("i-default", mode("SORTING"));
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(text(byDefault->get_requestedLocaleIDName()), "i-default");
    EXPECT_EQ(text(byDefault->get_actualLocaleIDName()), "sv-SE");
    EXPECT_EQ(text(byDefault->get_lastOperationStatus()), "noError");
}

TEST_F(GlobalizationTest, LocaleIDGivesComponentsWithTheirStatuses)
{
    using Getter = String* (LocaleIDObject::*)();
    struct Case {
        const char* name;
        Getter getter;
        const char* value;
        const char* status;
    } const cases[] = {
        {"zh_hant_tw", &LocaleIDObject::get_name, "zh-Hant-TW", "noError"},
        {"zh_hant_tw", &LocaleIDObject::getScript, "Hant", "noError"},
        {"zh_hant_tw", &LocaleIDObject::getRegion, "TW", "noError"},
        {"en", &LocaleIDObject::getRegion, "US", "usingFallbackWarning"},
        {"en", &LocaleIDObject::getScript, "Latn", "usingFallbackWarning"},
        {"en", &LocaleIDObject::getLanguage, "en", "noError"},
        {"en", &LocaleIDObject::getVariant, "", "noError"},
        {"i-default", &LocaleIDObject::get_name, "i-default", "noError"},
        {"i-default", &LocaleIDObject::getLanguage, "i-default", "noError"},
        {"i-default", &LocaleIDObject::getRegion, "", "usingFallbackWarning"},
        {"i-default", &LocaleIDObject::getScript, "", "usingFallbackWarning"},
    };
    for (const Case& c : cases) {
        LocaleIDObject* id = localeID(c.name);
        ASSERT_NE(id, nullptr) << c.name;
        EXPECT_EQ(text((id->*c.getter)()), c.value) << c.name << " " << c.value;
        EXPECT_EQ(text(id->get_lastOperationStatus()), c.status) << c.name << " " << c.value;
    }

    struct Direction {
        const char* name;
        bool rightToLeft;
    } const directions[] = {
        {"ar", true}, {"he-IL", true}, {"fa-IR", true}, {"ur", true}, {"en-US", false}, {"mn-Mong", false},
    };
    for (const Direction& d : directions) {
        LocaleIDObject* id = localeID(d.name);
        ASSERT_NE(id, nullptr) << d.name;
        id->m_status = globalization::kStatusUsingFallback;
        EXPECT_EQ(id->isRightToLeft(), d.rightToLeft) << d.name;
        EXPECT_EQ(text(id->get_lastOperationStatus()), "noError") << d.name;
    }

    EXPECT_EQ(thrown([&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::LocaleID), "S", nullptr); }),
              2007);
    EXPECT_NE(thrownMessage().find("name"), std::string::npos) << thrownMessage();
}

TEST_F(GlobalizationTest, KeysAndValuesBecomeProperties)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> properties;
        const char* status;
    } const cases[] = {
        {"de-DE@collation=phonebook;currency=EUR", {{"collation", "phonebook"}, {"currency", "EUR"}}, "noError"},
        {"en-US", {}, "noError"},
        {"de@collation", {{"collation", ""}}, "unexpectedToken"},
    };
    for (const Case& c : cases) {
        LocaleIDObject* id = localeID(c.name);
        ASSERT_NE(id, nullptr) << c.name;
        ScriptObject* object = nullptr;
        ASSERT_EQ(thrown([&] { object = atomPtr<ScriptObject>(id->getKeysAndValues()); }), 0) << c.name;
        std::vector<std::pair<std::string, std::string>> properties;
        for (int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index)) {
            const Atom name = object->nextName(index);
            properties.emplace_back(text(name), text(object->getAtomProperty(name)));
        }
        std::sort(properties.begin(), properties.end());
        EXPECT_EQ(properties, c.properties) << c.name;
        EXPECT_EQ(text(id->get_lastOperationStatus()), c.status) << c.name;
    }
}

TEST_F(GlobalizationTest, DeterminePreferredLocalesOrdersACopy)
{
    auto* idClass = static_cast<LocaleIDClass*>(toplevel->getPlayerClass(pg::cid::LocaleID));
    ScriptObject* have = strings({"en-GB", "fr-FR", "fr-CA", "de"});
    ScriptObject* want = strings({"fr-CA", "en"});
    ScriptObject* ordered = nullptr;
    ASSERT_EQ(thrown([&] { ordered = idClass->determinePreferredLocales(want, have, str("userinterface")); }), 0);
    EXPECT_EQ(texts(ordered), (std::vector<std::string>{"fr-CA", "fr-FR", "en-GB"}));
    EXPECT_EQ(texts(have), (std::vector<std::string>{"en-GB", "fr-FR", "fr-CA", "de"}));
    EXPECT_EQ(texts(want), (std::vector<std::string>{"fr-CA", "en"}));

    // Through the class's method, the keyword left out.
    Atom byDefault = undefinedAtom;
    ASSERT_EQ(thrown([&] {
                  byDefault = callMethod(pg::mid::LocaleID_static_determinePreferredLocales, idClass,
                                         {want->atom(), have->atom()});
              }),
              0)
        << thrownMessage();
    EXPECT_EQ(texts(atomPtr<ScriptObject>(byDefault)), (std::vector<std::string>{"fr-CA", "fr-FR", "en-GB"}));

    ScriptObject* none = nullptr;
    ASSERT_EQ(thrown([&] { none = idClass->determinePreferredLocales(strings({}), have, str("userinterface")); }), 0);
    EXPECT_EQ(texts(none), std::vector<std::string>{});

    struct Null {
        ScriptObject* want;
        ScriptObject* have;
        String* keyword;
        const char* named;
    } const nulls[] = {
        {nullptr, nullptr, nullptr, "want"},
        {want, nullptr, nullptr, "have"},
        {want, have, nullptr, "keyword"},
    };
    for (const Null& n : nulls) {
        EXPECT_EQ(thrown([&] { idClass->determinePreferredLocales(n.want, n.have, n.keyword); }), 2007) << n.named;
        EXPECT_NE(thrownMessage().find(n.named), std::string::npos) << thrownMessage();
    }
}

TEST_F(GlobalizationTest, CollatorModesAreRecognisedByIdentity)
{
    auto* collatorClass = toplevel->getPlayerClass(pg::cid::Collator);
    struct Case {
        const char* what;
        String* mode;
        int32_t error;
        const char* named;
    } const cases[] = {
        {"bogus", str("bogus"), 1508, "initialMode"},
        {"null", nullptr, 2007, "initialMode"},
        {"matching built at run time", core.newStringLatin1("matching"), 1508, "initialMode"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thrown([&] { toplevel->constructObject(collatorClass, "SS", str("en-US"), c.mode); }), c.error)
            << c.what;
        EXPECT_NE(thrownMessage().find(c.named), std::string::npos) << c.what << ": " << thrownMessage();
    }
    EXPECT_EQ(thrown([&] { toplevel->constructObject(collatorClass, "SS", nullptr, mode("SORTING")); }), 2007);
    EXPECT_NE(thrownMessage().find("requestedLocaleIDName"), std::string::npos) << thrownMessage();

    using Getter = bool (CollatorObject::*)();
    const Getter ignores[] = {&CollatorObject::get_ignoreCase, &CollatorObject::get_ignoreSymbols,
                              &CollatorObject::get_ignoreKanaType, &CollatorObject::get_ignoreDiacritics,
                              &CollatorObject::get_ignoreCharacterWidth};
    CollatorObject* matching = collator("en-US", mode("MATCHING"));
    CollatorObject* sorting = collator("en-US", mode("SORTING"));
    ASSERT_TRUE(matching && sorting);
    for (Getter getter : ignores) {
        EXPECT_TRUE((matching->*getter)());
        EXPECT_FALSE((sorting->*getter)());
    }
    EXPECT_FALSE(matching->get_numericComparison());
    EXPECT_FALSE(sorting->get_numericComparison());
    EXPECT_EQ(text(matching->get_lastOperationStatus()), "noError");

    // The mode left out is "sorting".
    auto* byDefault = static_cast<CollatorObject*>(constructWith(pg::cid::Collator, "S", str("en-US")));
    ASSERT_NE(byDefault, nullptr);
    EXPECT_FALSE(byDefault->get_ignoreCase());
}

TEST_F(GlobalizationTest, CollatorComparesByItsOptions)
{
    CollatorObject* c = collator("en-US", mode("SORTING"));
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* a;
        const char* b;
        int32_t result;
    };
    auto check = [&](const Case& k, const char* when) {
        int32_t result = 2;
        bool equal = false;
        ASSERT_EQ(thrown([&] {
                      result = c->compare(str(k.a), str(k.b));
                      equal = c->equals(str(k.a), str(k.b));
                  }),
                  0);
        EXPECT_EQ(result, k.result) << k.a << " " << k.b << " " << when;
        EXPECT_EQ(equal, result == 0) << k.a << " " << k.b << " " << when;
        EXPECT_EQ(text(c->get_lastOperationStatus()), "noError") << when;
    };
    for (const Case& k : {Case{"", "a", -1}, Case{"a", "", 1}, Case{"", "", 0}, Case{"file10", "file9", -1},
                          Case{"a", "A", -1}, Case{"abc", "abd", -1}})
        check(k, "sorting");
    c->set_numericComparison(true);
    check({"file10", "file9", 1}, "numeric");
    c->set_ignoreCase(true);
    check({"a", "A", 0}, "ignoring case");

    c->set_ignoreKanaType(true);
    EXPECT_EQ(text(c->get_lastOperationStatus()), "unsupportedError");
    EXPECT_TRUE(c->get_ignoreKanaType());
    c->set_ignoreDiacritics(true);
    EXPECT_EQ(text(c->get_lastOperationStatus()), "noError");
    EXPECT_TRUE(c->get_ignoreDiacritics());

    EXPECT_EQ(thrown([&] { c->compare(nullptr, str("a")); }), 2007);
    EXPECT_NE(thrownMessage().find("string1"), std::string::npos);
    EXPECT_EQ(thrown([&] { c->equals(str("a"), nullptr); }), 2007);
    EXPECT_NE(thrownMessage().find("string2"), std::string::npos);

    CollatorObject* fallback = collator("en-NZ", mode("SORTING"));
    CollatorObject* byDefault = collator("ja-JP", mode("SORTING"));
    ASSERT_TRUE(fallback && byDefault);
    EXPECT_EQ(text(fallback->get_lastOperationStatus()), "usingFallbackWarning");
    EXPECT_EQ(text(byDefault->get_lastOperationStatus()), "usingDefaultWarning");
    EXPECT_EQ(text(byDefault->get_actualLocaleIDName()), "sv-SE");
}

TEST_F(GlobalizationTest, StringToolsMapsCaseByItsLocale)
{
    struct Case {
        const char* locale;
        const char16_t* in;
        bool upper;
        const char16_t* out;
    } const cases[] = {
        {"en-US", u"", true, u""},
        {"tr-TR", u"i", true, u"\u0130"},
        {"tr-TR", u"I", false, u"\u0131"},
        // Fallen back to the current locale: the locale-independent rules.
        {"ja-JP", u"i", true, u"I"},
        {"de-DE", u"stra\u00dfe", true, u"STRASSE"},
    };
    for (const Case& c : cases) {
        StringToolsObject* tools = stringTools(c.locale);
        ASSERT_NE(tools, nullptr) << c.locale;
        String* result = nullptr;
        ASSERT_EQ(thrown([&] { result = c.upper ? tools->toUpperCase(core.newStringUTF16(c.in))
                                                 : tools->toLowerCase(core.newStringUTF16(c.in)); }),
                  0);
        EXPECT_EQ(text(result), text(core.newStringUTF16(c.out))) << c.locale;
        EXPECT_EQ(text(tools->get_lastOperationStatus()), "noError") << c.locale;
    }

    StringToolsObject* nz = stringTools("en-NZ");
    ASSERT_NE(nz, nullptr);
    EXPECT_EQ(text(nz->get_lastOperationStatus()), "usingFallbackWarning");
    String* lower = nullptr;
    ASSERT_EQ(thrown([&] { lower = nz->toLowerCase(str("MiXeD")); }), 0);
    EXPECT_EQ(text(lower), "mixed");
    EXPECT_EQ(text(nz->get_lastOperationStatus()), "noError");

    EXPECT_EQ(thrown([&] { nz->toUpperCase(nullptr); }), 2007);
    EXPECT_NE(thrownMessage().find("s"), std::string::npos);
    EXPECT_EQ(thrown([&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::StringTools), "S", nullptr); }),
              2007);
    EXPECT_NE(thrownMessage().find("requestedLocaleIDName"), std::string::npos);
}

TEST_F(GlobalizationTest, AvailableLocaleNamesOfThePlatform)
{
    offer(std::nullopt);
    auto* collatorClass = static_cast<CollatorClass*>(toplevel->getPlayerClass(pg::cid::Collator));
    auto* toolsClass = static_cast<StringToolsClass*>(toplevel->getPlayerClass(pg::cid::StringTools));
    ScriptObject* collation = nullptr;
    ScriptObject* tools = nullptr;
    ASSERT_EQ(thrown([&] {
                  collation = collatorClass->getAvailableLocaleIDNames();
                  tools = toolsClass->getAvailableLocaleIDNames();
              }),
              0)
        << thrownMessage();
    const std::vector<std::string> names = texts(collation);
    EXPECT_TRUE(contains(names, "en-US"));
    EXPECT_FALSE(contains(names, "en"));
    EXPECT_EQ(texts(tools), names);
}

TEST_F(GlobalizationTest, AvailableLocaleNamesRefuseALongName)
{
    // Forty characters: its canonical name does not fit the 32-byte buffer.
    offer(std::vector<std::string>{"en_US", "de_DE_1901abcd_2345efgh_3456ijkl_4567abc"});
    auto* collatorClass = static_cast<CollatorClass*>(toplevel->getPlayerClass(pg::cid::Collator));
    EXPECT_EQ(thrown([&] { collatorClass->getAvailableLocaleIDNames(); }), 1000);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(m_lastThrown->atom(), pg::cid::IllegalOperationError));

    // A failed enumeration names the method.
    EXPECT_EQ(thrown([&] {
                  buildAvailableLocaleIDNames(collatorClass, nullptr, "Collator.getAvailableLocaleIDNames", 14);
              }),
              1067);
    EXPECT_NE(thrownMessage().find("Collator.getAvailableLocaleIDNames"), std::string::npos) << thrownMessage();
}

} // namespace
} // namespace ovrik::test
