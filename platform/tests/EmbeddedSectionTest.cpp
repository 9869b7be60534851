#include "platform/EmbeddedSection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string asText(std::span<const uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(EmbeddedSectionTest, TheExecutableCarriesItsFixture)
{
    const auto fixture = platform::readWholeFile(TARMO_PLATFORM_FIXTURES "/embedded.bin");
    ASSERT_TRUE(fixture);
    const auto section = platform::embeddedSection("platform_fixture");
    ASSERT_TRUE(section);
    EXPECT_EQ(section->size(), fixture->size());
    EXPECT_EQ(asText(*section), *fixture);
    EXPECT_FALSE(platform::embeddedSection("platform"));
    EXPECT_FALSE(platform::embeddedSection(""));
}

TEST(EmbeddedSectionTest, AMovieFileMapsForTheProcessAndAMissingOneGivesNone)
{
    const auto mapped = platform::mapFileReadOnly(TARMO_PLATFORM_FIXTURES "/embedded.bin");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(asText(*mapped), *platform::readWholeFile(TARMO_PLATFORM_FIXTURES "/embedded.bin"));
    EXPECT_FALSE(platform::mapFileReadOnly(TARMO_PLATFORM_FIXTURES "/missing.swf"));
    EXPECT_FALSE(platform::mapFileReadOnly(TARMO_PLATFORM_FIXTURES));
}

} // namespace
