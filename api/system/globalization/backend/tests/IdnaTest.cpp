#include "api/system/globalization/backend/Idna.h"

#include <gtest/gtest.h>

// The oracle: ICU's own UTS 46 conversion, on labels where both agree (lower case,
// composed, nothing to map).
#include <unicode/uidna.h>

#include <string>

namespace {

using namespace globalization;

struct Converted {
    int32_t result;
    int32_t error;
    std::string ascii;
};

Converted convert(const std::u16string& host, int32_t room = 1024)
{
    std::string output(size_t(room), 'z');
    int32_t size = room;
    int32_t error = -1;
    const int32_t result = idnaHostToAscii(host.data(), int32_t(host.size()), output.data(), &size, &error);
    if (result == 0)
        output.resize(size_t(size));
    else if (output.find_first_not_of('\0') == std::string::npos)
        output.clear(); // a failed conversion leaves its room cleared
    return {result, error, output};
}

std::string icuToAscii(const std::u16string& host)
{
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_USE_STD3_RULES, &status);
    char16_t buffer[1024];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII(idna, host.data(), int32_t(host.size()), buffer, 1024, &info, &status);
    uidna_close(idna);
    if (U_FAILURE(status) || info.errors)
        return "(failed)";
    return std::string(buffer, buffer + length);
}

TEST(IdnaTest, ConvertsHostsLabelByLabel)
{
    struct Case {
        std::u16string host;
        int32_t result;
        int32_t error;
        std::string ascii;
    };
    const std::u16string long64(64, u'a');
    const std::u16string long63(63, u'a');
    const Case cases[] = {
        {u"WWW.Example-1.COM", 0, 0, "WWW.Example-1.COM"},
        {u"b\u00FCcher", 0, 0, "xn--bcher-kva"},
        {u"www.b\u00FCcher.de", 0, 0, "www.xn--bcher-kva.de"},
        {u"a\u3002b\uFF0Ec\uFF61d", 0, 0, "a.b.c.d"},
        {u".a..b.", 0, 0, ".a..b."},
        {u"\u00C4", 0, 0, "xn--7ba"},            // only U+0041 is lowered: U+00C4 stays
        {u"A\u00FC", 0, 0, "xn--a-eha"},          // inside a label that is not plain ASCII
        {u"\u1100\u1161\u11A8", 0, 0, "xn--p39a"}, // jamo compose into one syllable
        {u"\uAC01", 0, 0, "xn--p39a"},
        {u"-abc", 4, 301, ""},
        {u"abc-", 4, 301, ""},
        {u"a_b", 4, 300, ""},
        {u"a b\u00FC", 4, 300, ""},
        {u"a\u00A0\u00FC", 4, 300, ""},           // no-break space maps to a space
        {long64, 4, 303, ""},
        {long63, 0, 0, std::string(63, 'a')},
        {u"xn--b\u00FCcher", 4, 302, ""},
        {u"\xDC00", 4, 400, ""},
        {u"a\xD800", 4, 400, ""},
        {u"\U0001F600", 0, 0, "xn--e28h"},
        {u"\u0085\u00FC", 4, 201, ""},
        {u"\u05BE\u00FC", 4, 203, ""},
        {u"\u05BE\u00FC\u05BE", 0, 0, "xn--tda94vba"},
        {u"\u05BE\u0080\u05BE", 4, 201, ""},
        {u"\u05BEa\u05BE", 0, 0, "xn--a-ygcb"},    // only A to Z run left to right
        {u"\u05BEB\u05BE", 4, 204, ""},
        {std::u16string(u"\u00FC\0", 2), 4, 202, ""},
        {std::u16string(129, u'a'), 4, 3, ""},
        {std::u16string(1025, u'a'), 4, 3, ""},
    };
    for (const Case& c : cases) {
        const Converted converted = convert(c.host);
        const std::string label(c.host.begin(), c.host.begin() + std::min<size_t>(c.host.size(), 12));
        EXPECT_EQ(converted.result, c.result) << label;
        EXPECT_EQ(converted.error, c.error) << label;
        EXPECT_EQ(converted.ascii, c.ascii) << label;
    }
}

TEST(IdnaTest, RefusesBadArgumentsAtOnce)
{
    EXPECT_EQ(convert(u"example", 200).result, 1);
    EXPECT_EQ(convert(u"example", 255).result, 1);
    EXPECT_EQ(convert(u"example", 256).result, 4); // room for the entry point, not the host
    EXPECT_EQ(convert(u"example", 256).error, 3);
    EXPECT_EQ(convert(u"").result, 1);
    char output[1024];
    int32_t size = sizeof(output);
    int32_t error = 0;
    EXPECT_EQ(idnaHostToAscii(nullptr, 3, output, &size, &error), 1);
    EXPECT_EQ(idnaHostToAscii(u"abc", 3, nullptr, &size, &error), 1);
    EXPECT_EQ(idnaHostToAscii(u"abc", 3, output, nullptr, &error), 1);
    EXPECT_EQ(idnaHostToAscii(u"abc", 3, output, &size, nullptr), 1);
}

TEST(IdnaTest, PunycodeStopsAtItsRoomAndNameprepReportsTheProhibitedPoint)
{
    const char32_t points[] = {0x4F8B, 0x3048};
    char output[8];
    int32_t length = 3;
    EXPECT_EQ(punycodeEncode(2, points, &length, output), 1);
    length = sizeof(output);
    EXPECT_EQ(punycodeEncode(2, points, &length, output), 0);
    EXPECT_EQ(std::string(output, size_t(length)), "r8jz45g");

    char32_t prepared[8];
    int32_t count = 8;
    char32_t bad = 0;
    EXPECT_EQ(nameprep(u"a\u0085", 2, prepared, &count, &bad), 201);
    EXPECT_EQ(bad, 0x85u);
    count = 8;
    // Canonical order: U+0300 moves in front of nothing of a higher class, and stays.
    EXPECT_EQ(nameprep(u"\u00FC\u0300", 2, prepared, &count, &bad), 0);
    EXPECT_EQ(count, 2);
    // A mark between two jamo blocks their composition; a leading mark blocks nothing after
    // the next starter.
    count = 8;
    EXPECT_EQ(nameprep(u"\u1100\u0300\u1161", 3, prepared, &count, &bad), 0);
    EXPECT_EQ(count, 3);
    count = 8;
    EXPECT_EQ(nameprep(u"\u0300\u1100\u1161", 3, prepared, &count, &bad), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(prepared[1], char32_t(0xAC00));
    count = 1;
    EXPECT_EQ(nameprep(u"\u00FC\u00FC", 2, prepared, &count, &bad), 3); // no room
}

TEST(IdnaTest, AgreesWithIcuOnPreparedLabels)
{
    const std::u16string hosts[] = {
        u"m\u00FCnchen",
        u"\u043F\u0440\u0438\u043C\u0435\u0440",
        u"\u4F8B\u3048",
        u"www.m\u00FCnchen.de",
        u"\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444",
        u"b\u00FCcher-\u4F8B",
    };
    for (const std::u16string& host : hosts) {
        const Converted converted = convert(host);
        EXPECT_EQ(converted.result, 0);
        EXPECT_EQ(converted.ascii, icuToAscii(host));
    }
    EXPECT_EQ(convert(u"m\u00FCnchen").ascii, "xn--mnchen-3ya");
}

} // namespace
