// The stage matrix: where the movie's frame lands on the device. The movie rectangle is in
// twips, the stage in pixels times the stage's scale level; the scale mode picks the
// scales and the alignment the origin. Both matrix forms are computed with their own
// arithmetic, so that a movie without the SWF 8 features keeps its exact 16.16 values.
#include "player/display/Surface.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/display/DisplaySeams.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/SubDisp.h"
#include "player/display/DisplayHost.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vello {

using render::SRECT;
using detail::saturate32;

namespace {

// Scale levels 1, 2 and 4 are what the surfaces know; a larger exponent has no level the
// rasteriser could draw at (and 2^32 and above would make a level of 0, a divisor).
constexpr int32_t kMaxScaleExponent = 2;
// Sides below this many device units or twips are taken as this size.
constexpr int64_t kSmallestSide = 16;
constexpr int32_t kTwipsPerPixel = 20;
// Rasteriser flags.
constexpr uint32_t kRasterCoarse = 1;
constexpr uint32_t kRasterSmoothing = 4;

// A 64-bit rectangle: the stage in device units, which a level of 4 may push past 32 bits.
struct WideRect {
    int64_t xmin;
    int64_t xmax;
    int64_t ymin;
    int64_t ymax;
};

// Whether the movie's aspect matches the device's to within one device unit: the shorter
// device side against the movie's other side scaled by the longer side's ratio.
bool aspectsMatch(int64_t deviceWidth, int64_t deviceHeight, int64_t movieWidth, int64_t movieHeight)
{
    if (deviceWidth < 1 || deviceHeight < 1 || movieWidth < 1 || movieHeight < 1)
        return false;
    int64_t difference;
    if (deviceHeight < deviceWidth)
        difference = render::sat_cast<int64_t>(double(movieHeight) * (double(deviceWidth) / double(movieWidth)))
                     - deviceHeight;
    else
        difference = render::sat_cast<int64_t>(double(movieWidth) * (double(deviceHeight) / double(movieHeight)))
                     - deviceWidth;
    return difference >= -1 && difference <= 1;
}

// (size x 2^17) / movie size, halved with the shifted-out bit added back.
int32_t fixedScale(int64_t size, int64_t movieSize)
{
    const int64_t quotient = (size << 17) / movieSize;
    return saturate32((quotient >> 1) + (quotient & 1));
}

// The device and movie points that the alignment puts on each other, per axis.
struct Origin {
    int64_t device;
    int64_t movie;
};

Origin alignAxis(int64_t deviceMin, int64_t deviceMax, int32_t movieMin, int32_t movieMax, bool toMin, bool toMax)
{
    if (toMin)
        return {deviceMin, movieMin};
    if (toMax)
        return {deviceMax, movieMax};
    return {(deviceMin + deviceMax) >> 1, (int64_t(movieMin) + movieMax) >> 1};
}

// The letterbox of a full-screen GPU stage: the extra uniform scale and the offsets that
// centre the stage on the screen, applied to the scales and the translation.
struct Letterbox {
    float scale = 1.0f;
    int32_t offsets[2] = {};
};

} // namespace

void DisplayList::updateStageMatrix(const SRECT& movie, const SRECT& stage, int32_t scaleExponent, uint32_t flags)
{
    if (scaleExponent < 0 || scaleExponent > kMaxScaleExponent)
        return;
    const int32_t level = 1 << scaleExponent;
    SubDisp& raster = *stageSurface;
    if (baseTransform.stateFlags && level == raster.scaleLevel)
        return;

    SRECT shown = stage;
    if (render::rectIsEmpty(stage) || stage.xmax == stage.xmin || stage.ymax == stage.ymin)
        shown = {movie.xmin / kTwipsPerPixel, movie.xmax / kTwipsPerPixel, movie.ymin / kTwipsPerPixel,
                 movie.ymax / kTwipsPerPixel};
    const WideRect device{int64_t(shown.xmin) * level, int64_t(shown.xmax) * level, int64_t(shown.ymin) * level,
                          int64_t(shown.ymax) * level};
    const int64_t movieWidth = int64_t(movie.xmax) - movie.xmin;
    const int64_t movieHeight = int64_t(movie.ymax) - movie.ymin;
    const uint32_t mode = flags & kScaleModeMask;
    const bool sameAspect =
        mode == kShowAll && aspectsMatch(device.xmax - device.xmin, device.ymax - device.ymin, movieWidth, movieHeight);
    const int64_t deviceWidth = std::max(device.xmax - device.xmin, kSmallestSide);
    const int64_t deviceHeight = std::max(device.ymax - device.ymin, kSmallestSide);
    const int64_t sourceWidth = std::max(movieWidth, kSmallestSide);
    const int64_t sourceHeight = std::max(movieHeight, kSmallestSide);

    // The scales, in the form the matrix takes.
    const bool useFloat = player && player->useSwf8Features();
    float scaleX = float(deviceWidth) / float(sourceWidth);
    float scaleY = float(deviceHeight) / float(sourceHeight);
    int32_t fixedX = fixedScale(deviceWidth, sourceWidth);
    int32_t fixedY = fixedScale(deviceHeight, sourceHeight);
    if (mode == kNoBorder) {
        scaleX = scaleY = std::max(scaleX, scaleY);
        fixedX = fixedY = std::max(fixedX, fixedY);
    } else if (mode == kNoScale) {
        scaleX = scaleY = float(level) * contentScale / float(kTwipsPerPixel);
        fixedX = fixedY = saturate32(int64_t(level) * render::sat_cast<int32_t>(double(contentScale) * 65536.0)
                                     / kTwipsPerPixel);
    } else if (mode == kShowAll && !sameAspect) {
        scaleX = scaleY = std::min(scaleX, scaleY);
        fixedX = fixedY = std::min(fixedX, fixedY);
    }

    // The origin and the translation that puts the movie's point on the device's.
    Origin x;
    Origin y;
    if (flags & kStageNoAlign) {
        x = {-device.xmin, movie.xmin};
        y = {-device.ymin, movie.ymin};
    } else {
        x = alignAxis(device.xmin, device.xmax, movie.xmin, movie.xmax, flags & kAlignLeft, flags & kAlignRight);
        y = alignAxis(device.ymin, device.ymax, movie.ymin, movie.ymax, flags & kAlignTop, flags & kAlignBottom);
    }
    int32_t tx;
    int32_t ty;
    if (useFloat) {
        tx = saturate32(x.device - render::sat_cast<int64_t>(double(x.movie) * scaleX));
        ty = saturate32(y.device - render::sat_cast<int64_t>(double(y.movie) * scaleY));
    } else {
        // Products of a 33-bit origin and a 32-bit scale fit 64 bits; halves round up.
        tx = saturate32(x.device - ((x.movie * fixedX + 0x8000) >> 16));
        ty = saturate32(y.device - ((y.movie * fixedY + 0x8000) >> 16));
    }

    // The letterbox, only where the GPU draws a full-screen stage at the screen's size.
    Letterbox box;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    const int64_t stageWidthPx = int64_t(stage.xmax) - stage.xmin;
    const int64_t stageHeightPx = int64_t(stage.ymax) - stage.ymin;
    if (view && view->drawsStageAtScreenSize() && renderInterface() && contentScale == 1.0f && player
        && !render::rectIsEmpty(stage) && stageWidthPx >= 1 && stageHeightPx >= 1) {
        player->getScreenPixelSize(&screenWidth, &screenHeight);
    }
    if (screenWidth >= 1 && screenHeight >= 1) {
        const float widthRatio = float(screenWidth) / float(stageWidthPx);
        const float heightRatio = float(screenHeight) / float(stageHeightPx);
        const float r = std::min(widthRatio, heightRatio);
        box.scale = r;
        scaleX *= r;
        scaleY *= r;
        fixedX = render::sat_cast<int32_t>(double(fixedX) * r);
        fixedY = render::sat_cast<int32_t>(double(fixedY) * r);
        if (widthRatio < heightRatio) {
            box.offsets[1] = render::sat_cast<int32_t>(float(screenHeight) - r * float(stageHeightPx)) / 2;
            tx = render::sat_cast<int32_t>(r * float(tx));
            ty = saturate32(int64_t(render::sat_cast<int32_t>(r * float(ty))) + int64_t(level) * box.offsets[1]);
        } else {
            box.offsets[0] = render::sat_cast<int32_t>(float(screenWidth) - r * float(stageWidthPx)) / 2;
            tx = saturate32(int64_t(render::sat_cast<int32_t>(r * float(tx))) + int64_t(level) * box.offsets[0]);
            ty = render::sat_cast<int32_t>(r * float(ty));
        }
    }
    letterboxScale = box.scale;
    letterboxOffsets[0] = box.offsets[0];
    letterboxOffsets[1] = box.offsets[1];

    // Whole device pixels: the translation snaps down to a multiple of the level.
    const int32_t snap = ~(level - 1);
    MATRIX next;
    if (useFloat)
        render::matrixSetScaleFloat(scaleX, scaleY, &next);
    else
        render::matrixSetScaleFixed(fixedX, fixedY, &next);
    next.tx = tx & snap;
    next.ty = ty & snap;

    uint32_t rasterFlags = 0;
    if (level != 1)
        rasterFlags = quality == 0 ? kRasterCoarse : 0;
    if (smoothing)
        rasterFlags |= kRasterSmoothing;

    MATRIX current = baseTransform.matrix;
    if (useFloat)
        render::matrixToFloat(&current);
    else
        render::matrixToFixed(&current);
    const bool sameMatrix = useFloat ? render::matrixNearlyEqualFloat(current, next, 0.0f)
                                     : render::matrixNearlyEqualRaw(current, next, 0);
    if (sameMatrix && level == raster.scaleLevel && rasterFlags == raster.rasterFlags)
        return;
    if (level != raster.scaleLevel) {
        raster.scaleLevel = level;
        if (view)
            view->scaleLevelChanged();
    }
    baseTransform.matrix = next;
    raster.rasterFlags = rasterFlags;
    raster.rasterMode = raster.scaleLevel == 1 ? 1 : 2;
    invalidateAll();
}

} // namespace vello
