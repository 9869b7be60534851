#include "player/host/PlatformShell.h"

#include "player/host/CorePlayer.h"
#include "player/host/ShellUtilities.h"

#include "player/core/CString.h"

#include "vm/core/AvmCore.h"

#include "platform/BitmapContext.h"
#include "platform/Bundle.h"
#include "platform/Geometry.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace vello {
namespace {

constexpr size_t kMaxApplicationIdLength = 212;
constexpr size_t kPublisherDigits = 40;
constexpr std::string_view kPublisherSuffix = ".1";

// How each orientation turns the image in the drawing space, and whether its canvas
// swaps width and height.
struct Turn {
    platform::AffineTransform transform;
    bool swapsSides;
};

// A transform built step by step, as a drawing context's is: each new step applies to
// points before the steps already there.
platform::AffineTransform translated(const platform::AffineTransform& t, double x, double y)
{
    return platform::AffineTransform::translation(x, y).concat(t);
}

platform::AffineTransform rotated(const platform::AffineTransform& t, double degrees)
{
    return platform::AffineTransform::rotation(degreesToRadians(degrees)).concat(t);
}

platform::AffineTransform scaled(const platform::AffineTransform& t, double sx, double sy)
{
    return platform::AffineTransform::scale(sx, sy).concat(t);
}

Turn turnFor(int orientation, double w, double h)
{
    const platform::AffineTransform none = platform::AffineTransform::identity();
    switch (orientation) {
    case 1:
        return {rotated(translated(none, w, h), 180), false};
    case 2:
        return {rotated(translated(none, 0, w), -90), true};
    case 3:
        return {rotated(translated(none, h, 0), 90), true};
    case 4:
        return {scaled(translated(none, w, 0), -1, 1), false};
    case 5:
        return {scaled(translated(none, 0, h), 1, -1), false};
    case 6:
        return {rotated(scaled(translated(none, h, w), -1, 1), -90), true};
    case 7:
        return {rotated(scaled(none, -1, 1), 90), true};
    default:
        return {none, false};
    }
}

} // namespace

Shell::Shell(CorePlayer* owner)
    : m_owner(owner)
{
}

Shell::~Shell() = default;

PlatformShell* PlatformShell::create(CorePlayer* owner)
{
    return new (owner->gc(), Gelmo::GCAllocFlags::ContainsPointers) PlatformShell(owner);
}

bool isValidApplicationId(std::string_view id)
{
    if (id.empty() || id.size() > kMaxApplicationIdLength)
        return false;
    for (const char c : id) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '.' && c != '-')
            return false;
    }
    return true;
}

bool isValidPublisherId(std::string_view id)
{
    if (id.empty())
        return true;
    if (id.size() != kPublisherDigits + kPublisherSuffix.size() || !id.ends_with(kPublisherSuffix))
        return false;
    for (size_t i = 0; i < kPublisherDigits; ++i) {
        if (!isHexDigit(id[i]))
            return false;
    }
    return true;
}

int shellIdConversionSize(std::string_view applicationId, std::string_view publisherId)
{
    if (!isValidApplicationId(applicationId))
        return kInvalidApplicationId;
    if (!isValidPublisherId(publisherId))
        return kInvalidPublisherId;
    return kConversionUnavailable;
}

int shellIdConversion(std::string_view applicationId, std::string_view publisherId, char*, bool flag)
{
    const int size = shellIdConversionSize(applicationId, publisherId);
    if (size != kConversionUnavailable)
        return size;
    return flag ? kConversionUnavailable : kConversionUnavailableUnflagged;
}

ovrik::String* applicationBundlePath(ovrik::AvmCore* core)
{
    const std::string path = platform::Bundle::main().bundlePath();
    return core->newStringUTF8(path.c_str(), int32_t(path.size()));
}

double degreesToRadians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

platform::Ref<platform::Image> imageRotatedToOrientation(const platform::Ref<platform::Image>& image,
                                                         int orientation)
{
    return imageRotatedToOrientation(image, orientation, CTUtilities::scale());
}

platform::Ref<platform::Image> imageRotatedToOrientation(const platform::Ref<platform::Image>& image,
                                                         int orientation, double scale)
{
    if (!image || orientation == 0)
        return image;
    if (orientation < 0 || orientation > 7)
        return nullptr;
    using T = platform::AffineTransform;
    const double w = image->width();
    const double h = image->height();
    const Turn turn = turnFor(orientation, w, h);
    const double canvasWidth = turn.swapsSides ? h : w;
    const double canvasHeight = turn.swapsSides ? w : h;
    const auto pixelWidth = uint32_t(std::lround(canvasWidth * scale));
    const auto pixelHeight = uint32_t(std::lround(canvasHeight * scale));

    // The context: points to pixels, its flip (an image is drawn with its first row at
    // the top of its rectangle in a drawing space whose y axis points up), then the turn.
    T context = T::scale(scale, scale);
    context = turn.swapsSides ? translated(scaled(context, -1, 1), -h, 0) : translated(scaled(context, 1, -1), 0, -h);
    context = turn.transform.concat(context);
    const T drawImage{1, 0, 0, -1, 0, h};
    const T pixelToImage = drawImage.concat(context).inverted();

    const uint32_t bytesPerPixel = image->bytesPerPixel();
    const uint32_t bitsPerComponent = image->layout() == platform::PixelLayout::Xrgb32 ? 8 : 5;
    platform::Ref<platform::BitmapContext> bitmap = platform::BitmapContext::createWithOwnRows(
        pixelWidth, pixelHeight, bitsPerComponent, pixelWidth * bytesPerPixel, uint32_t(image->layout()), 16);
    if (!bitmap)
        return nullptr;
    for (uint32_t y = 0; y < pixelHeight; ++y) {
        uint8_t* row = bitmap->pixels() + size_t(y) * bitmap->rowBytes();
        for (uint32_t x = 0; x < pixelWidth; ++x) {
            const platform::Point at = pixelToImage.apply({x + 0.5, y + 0.5});
            const double u = std::floor(at.x);
            const double v = std::floor(at.y);
            if (u < 0 || v < 0 || u >= w || v >= h)
                continue;
            std::memcpy(row + size_t(x) * bytesPerPixel, image->row(uint32_t(v)) + size_t(u) * bytesPerPixel,
                        bytesPerPixel);
        }
    }
    return bitmap->createImage();
}

} // namespace vello
