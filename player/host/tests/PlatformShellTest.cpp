// The platform shell: its id conversion codes, its shell object, degrees to radians and
// the turn of an image into each orientation.
#include "GlobalsTestSupport.h"

#include "player/host/LinuxPlayer.h"
#include "player/host/PlatformShell.h"

#include "memory/GCAutoEnter.h"

#include "platform/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace vello {
namespace {

TEST(PlatformShellTest, IdConversionCodes)
{
    const std::string allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
    std::string longest;
    while (longest.size() < 212)
        longest += allowed;
    longest.resize(212);
    const std::string digits = "0123456789abcdef0123456789ABCDEF01234567";
    struct Row {
        std::string application;
        std::string publisher;
        int size;
    };
    const Row rows[] = {
        {longest, "", kConversionUnavailable},
        {longest + "a", "", kInvalidApplicationId},
        {"_", "", kInvalidApplicationId},
        {"", "", kInvalidApplicationId},
        {"org.example", digits + ".1", kConversionUnavailable},
        {"org.example", digits + ".2", kInvalidPublisherId},
        {"org.example", digits + "01", kInvalidPublisherId},
        {"org.example", "x", kInvalidPublisherId},
        {"a_b", "x", kInvalidApplicationId},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.application.substr(0, 20) + " / " + row.publisher);
        EXPECT_EQ(shellIdConversionSize(row.application, row.publisher), row.size);
        char buffer[4] = "abc";
        const bool valid = row.size == kConversionUnavailable;
        EXPECT_EQ(shellIdConversion(row.application, row.publisher, buffer, true), row.size);
        EXPECT_EQ(shellIdConversion(row.application, row.publisher, buffer, false),
                  valid ? kConversionUnavailableUnflagged : row.size);
        EXPECT_STREQ(buffer, "abc") << "the buffer is never written";
    }
}

TEST(PlatformShellTest, DegreesToRadians)
{
    EXPECT_EQ(degreesToRadians(180), std::numbers::pi);
    EXPECT_EQ(degreesToRadians(-90), -std::numbers::pi / 2);
    EXPECT_EQ(degreesToRadians(0), 0.0);
}

class PlatformShellPlayerTest : public test::GlobalsTest {};

TEST_F(PlatformShellPlayerTest, TheShellLivesInItsPlayersCollectorAndDoesNothing)
{
    CTGlobals& globals = makeGlobals();
    globals.factories.player = &LinuxPlayer::createHeadless;
    auto* player = static_cast<LinuxPlayer*>(globals.createPlayer(nullptr));
    ASSERT_NE(player, nullptr);
    {
        Gelmo::GCAutoEnter inside(player->gc());
        PlatformShell* shell = PlatformShell::create(player);
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(Gelmo::GC::getGC(shell), player->gc());
        EXPECT_EQ(shell->owner(), player);
        EXPECT_EQ(shell->shellObject(), nullptr);
        EXPECT_EQ(shell->hostQuery(), 0);
        shell->hostHook();
        EXPECT_EQ(shell->hostQuerySecond(), 0);
    }
    player->shutdown();
    CorePlayer::destroy(player);
}

// A 32-bit image whose every pixel says where it is: blue x, green y, red the high bits.
platform::Ref<platform::Image> coordinateImage(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &pixels[(size_t(y) * width + x) * 4];
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y);
            pixel[2] = uint8_t((x >> 8) | ((y >> 8) << 4));
        }
    }
    return platform::Image::copyOf(pixels.data(), width, height, width * 4, platform::PixelLayout::Xrgb32);
}

std::pair<uint32_t, uint32_t> sourceOf(const platform::Image& image, uint32_t x, uint32_t y)
{
    const uint8_t* pixel = image.row(y) + size_t(x) * 4;
    return {pixel[0] | ((pixel[2] & 0xF) << 8), pixel[1] | ((pixel[2] >> 4) << 8)};
}

// Where the table's transform, under the context's flip, puts source pixel (u, v) of a
// w x h image.
std::pair<uint32_t, uint32_t> placed(int orientation, uint32_t u, uint32_t v, uint32_t w, uint32_t h)
{
    switch (orientation) {
    case 1:
        return {w - 1 - u, h - 1 - v};
    case 2:
        return {v, w - 1 - u};
    case 3:
        return {h - 1 - v, u};
    case 4:
        return {w - 1 - u, v};
    case 5:
        return {u, h - 1 - v};
    case 6:
        return {h - 1 - v, w - 1 - u};
    default:
        return {v, u};
    }
}

TEST(PlatformShellTest, EachOrientationMovesEveryPixelAsItsTransformSays)
{
    const platform::Ref<platform::Image> image = coordinateImage(5, 3);
    for (int orientation = 1; orientation <= 7; ++orientation) {
        SCOPED_TRACE(orientation);
        const platform::Ref<platform::Image> turned = imageRotatedToOrientation(image, orientation, 1.0);
        ASSERT_NE(turned, nullptr);
        const bool quarter = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
        ASSERT_EQ(turned->width(), quarter ? 3u : 5u);
        ASSERT_EQ(turned->height(), quarter ? 5u : 3u);
        for (uint32_t v = 0; v < 3; ++v) {
            for (uint32_t u = 0; u < 5; ++u) {
                const auto [x, y] = placed(orientation, u, v, 5, 3);
                EXPECT_EQ(sourceOf(*turned, x, y), std::make_pair(u, v)) << "source " << u << "," << v;
            }
        }
    }
}

TEST(PlatformShellTest, TurningALaunchImageLeftAndTheOrientationsWithoutOne)
{
    const platform::Ref<platform::Image> image = coordinateImage(320, 480);
    EXPECT_EQ(imageRotatedToOrientation(image, 0, 1.0).get(), image.get()) << "up is the image itself";
    EXPECT_EQ(imageRotatedToOrientation(image, 8, 1.0), nullptr);
    EXPECT_EQ(imageRotatedToOrientation(image, -1, 1.0), nullptr);

    const platform::Ref<platform::Image> left = imageRotatedToOrientation(image, 2, 1.0);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->width(), 480u);
    EXPECT_EQ(left->height(), 320u);
    // The top left corner goes to the bottom left, the top right to the top left.
    EXPECT_EQ(sourceOf(*left, 0, 319), std::make_pair(0u, 0u));
    EXPECT_EQ(sourceOf(*left, 0, 0), std::make_pair(319u, 0u));
    EXPECT_EQ(sourceOf(*left, 479, 0), std::make_pair(319u, 479u));
    EXPECT_EQ(sourceOf(*left, 479, 319), std::make_pair(0u, 479u));

    // At the shell's scale 2 each point is two pixels each way.
    const platform::Ref<platform::Image> down = imageRotatedToOrientation(coordinateImage(2, 2), 1, 2.0);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->width(), 4u);
    EXPECT_EQ(sourceOf(*down, 0, 0), std::make_pair(1u, 1u));
    EXPECT_EQ(sourceOf(*down, 1, 1), std::make_pair(1u, 1u));
    EXPECT_EQ(sourceOf(*down, 3, 3), std::make_pair(0u, 0u));
}

} // namespace
} // namespace vello
