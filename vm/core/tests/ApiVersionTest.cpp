#include "vm/core/ApiVersion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrik {
namespace {

// The player's own setting: versions 660 to 673.
ApiVersions playerVersions()
{
    return ApiVersions(660, 14, {"", "vello.display", "__AS3__.vec"},
                       {0x3fff, 0x2b5a, 0x3ffc, 0x2b58, 0x2b50, 0x3fe0, 0x2b40, 0x3f80, 0x2b00, 0x2a00, 0x3c00,
                        0x2800, 0x3000, 0x2000});
}

struct UriCase {
    const char* what;
    std::u16string uri;
    int32_t length;
    ApiMask mask;
};

TEST(ApiVersions, ReadsTheMarkerAtBothEndsOfItsRange)
{
    const ApiVersions versions = playerVersions();
    const char16_t first = char16_t(0xE000 + 660);
    const UriCase cases[] = {
        {"no marker", u"vello.display", 13, 0},
        {"empty URI", u"", 0, 0},
        {"the first version", std::u16string(u"vello.display") + first, 13, 1},
        {"the third version", std::u16string(u"a") + char16_t(first + 2), 1, 4},
        {"the last version", std::u16string(u"a") + char16_t(first + 13), 1, 1u << 13},
        {"one past the last version still counts", std::u16string(u"a") + char16_t(first + 14), 1, 1u << 14},
        {"two past the last is stripped without a mask", std::u16string(u"a") + char16_t(first + 15), 1, 0},
        {"below the first version is stripped without a mask", std::u16string(u"a") + char16_t(first - 1), 1, 0},
        {"lowest private-use unit", std::u16string(u"a") + char16_t(0xE000), 1, 0},
        {"highest private-use unit", std::u16string(u"a") + char16_t(0xF8FF), 1, 0},
        {"just below the private-use area", std::u16string(u"a") + char16_t(0xDFFF), 2, 0},
        {"just above the private-use area", std::u16string(u"a") + char16_t(0xF900), 2, 0},
        {"a marker alone", std::u16string(1, first), 0, 1},
        {"only the last unit counts", std::u16string(1, first) + u"x", 2, 0},
    };
    for (const UriCase& c : cases) {
        const UriVersion v = versions.readUriVersion(UnitText::wide(c.uri));
        EXPECT_EQ(v.length, c.length) << c.what;
        EXPECT_EQ(v.mask, c.mask) << c.what;
    }
}

TEST(ApiVersions, RecognisesVersionMarkersByRange)
{
    EXPECT_FALSE(isVersionMarker(0xDFFF));
    EXPECT_TRUE(isVersionMarker(0xE000));
    EXPECT_TRUE(isVersionMarker(0xF8FF));
    EXPECT_FALSE(isVersionMarker(0xF900));
    EXPECT_FALSE(endsWithVersionMarker(UnitText()));
    EXPECT_TRUE(endsWithVersionMarker(UnitText::wide(u"x\uE294")));
}

TEST(ApiVersions, TellsVersionedUrisUnitByUnit)
{
    const ApiVersions versions = playerVersions();
    const char16_t wideDisplay[] = u"vello.display";
    const struct {
        const char* what;
        UnitText uri;
        bool versioned;
    } cases[] = {
        {"the empty URI", UnitText(), true},
        {"8-bit listed URI", UnitText::latin1("vello.display"), true},
        {"16-bit listed URI", UnitText(wideDisplay, 13), true},
        {"a prefix of a listed URI", UnitText::latin1("vello.disp"), false},
        {"a listed URI with more after it", UnitText::latin1("vello.display.x"), false},
        {"an unlisted URI", UnitText::latin1("vello.text"), false},
        {"a listed URI that still carries its marker", UnitText::wide(u"vello.display\uE294"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versions.isVersionedURI(c.uri), c.versioned) << c.what;

    const ApiVersions none;
    EXPECT_FALSE(none.isVersionedURI(UnitText())) << "without versioned URIs not even the empty URI is";
}

TEST(ApiVersions, DerivesMasksFromTheVersionCount)
{
    const ApiVersions versions = playerVersions();
    EXPECT_EQ(versions.currentMask(), 1u << 13);
    EXPECT_EQ(versions.compatibilityMask(1), 0x2b5au);
    EXPECT_EQ(ApiVersions().currentMask(), 0u);

    const struct {
        ApiMask mask;
        int32_t index;
    } cases[] = {{1, 0}, {4, 2}, {1u << 13, 13}, {1u << 14, 0}, {0, 0}, {6, 0}, {0x3fff, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(versions.versionIndex(c.mask), c.index) << "mask " << c.mask;
}

} // namespace
} // namespace ovrik
