#include "text/layout/ScanConverter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace cts {

namespace {

constexpr uint32_t kUnitScan = 0x2F;

void addLine(ScanConverter* converter, PathPoint to)
{
    if (to.x == converter->current.x && to.y == converter->current.y)
        return;
    if (auto* line = static_cast<ScanLine*>(growArrayAppend(&converter->lines))) {
        line->from = converter->current;
        line->to = to;
    } else {
        setError(converter->err, errorCode(0x181, kUnitScan, kErrorRenderRange));
    }
    converter->current = to;
    extremesSee(&converter->extremes, to, false);
}

void lineToConverter(void* context, PathPoint end)
{
    addLine(static_cast<ScanConverter*>(context), end);
}

// Adds one line's signed area to the cells of `rows`, each `stride` cells wide; x and y
// in pixels from the bitmap's left and top edges.
void depositLine(double* cells, int32_t stride, int32_t height, double x0, double y0, double x1, double y1)
{
    if (y0 == y1)
        return;
    double direction = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        direction = -1;
    }
    const double dxdy = (x1 - x0) / (y1 - y0);
    double x = x0;
    const int32_t firstRow = y0 < 0 ? 0 : int32_t(y0);
    if (y0 < 0)
        x -= y0 * dxdy;
    const int32_t endRow = int32_t(std::ceil(y1)) < height ? int32_t(std::ceil(y1)) : height;
    const double limit = double(stride - 2);
    auto clampX = [&](double v) { return v < 0 ? 0 : v > limit ? limit : v; };
    for (int32_t row = firstRow; row < endRow; ++row) {
        double* line = cells + size_t(row) * size_t(stride);
        const double top = row > y0 ? row : y0;
        const double bottom = row + 1 < y1 ? row + 1 : y1;
        const double dy = bottom - top;
        const double xNext = x + dxdy * dy;
        const double d = dy * direction;
        const double left = clampX(x < xNext ? x : xNext);
        const double right = clampX(x < xNext ? xNext : x);
        const double leftFloor = std::floor(left);
        const int32_t li = int32_t(leftFloor);
        const int32_t ri = int32_t(std::ceil(right));
        if (ri <= li + 1) {
            const double middle = 0.5 * (left + right) - leftFloor;
            line[li] += d - d * middle;
            line[li + 1] += d * middle;
        } else {
            const double s = 1 / (right - left);
            const double lf = left - leftFloor;
            const double a0 = 0.5 * s * (1 - lf) * (1 - lf);
            const double rf = right - std::ceil(right) + 1;
            const double am = 0.5 * s * rf * rf;
            line[li] += d * a0;
            if (ri == li + 2) {
                line[li + 1] += d * (1 - a0 - am);
            } else {
                const double a1 = s * (1.5 - lf);
                line[li + 1] += d * (a1 - a0);
                for (int32_t xi = li + 2; xi < ri - 1; ++xi)
                    line[xi] += d * s;
                const double a2 = a1 + double(ri - li - 3) * s;
                line[ri - 1] += d * (1 - a2 - am);
            }
            line[ri] += d * am;
        }
        x = xNext;
    }
}

} // namespace

void scanBegin(ScanConverter* converter, Allocator* allocator, ErrorCell* err, uint32_t orientationMode)
{
    *converter = ScanConverter{};
    converter->allocator = allocator;
    converter->err = err;
    growArrayInit(&converter->lines, allocator, err, sizeof(ScanLine));
    extremesReset(&converter->extremes, orientationMode);
}

void scanEnd(ScanConverter* converter)
{
    growArrayRelease(&converter->lines);
}

void scanClose(ScanConverter* converter)
{
    if (converter->open)
        addLine(converter, converter->contourStart);
    converter->open = 0;
}

void scanMoveTo(ScanConverter* converter, PathPoint p)
{
    scanClose(converter);
    converter->current = converter->contourStart = p;
    converter->open = 1;
    extremesSee(&converter->extremes, p, true);
}

void scanLineTo(ScanConverter* converter, PathPoint p)
{
    addLine(converter, p);
}

void scanQuadraticTo(ScanConverter* converter, PathPoint control, PathPoint end)
{
    PathPoint c1, c2;
    quadraticToCubic(converter->current, control, end, &c1, &c2);
    if (!flattenCubic(converter->current, c1, c2, end, 0, lineToConverter, converter))
        setError(converter->err, errorCode(0x289, kUnitScan, kErrorOutlineLimit));
}

void scanCubicTo(ScanConverter* converter, PathPoint c1, PathPoint c2, PathPoint end)
{
    if (!flattenCubic(converter->current, c1, c2, end, 0, lineToConverter, converter))
        setError(converter->err, errorCode(0x295, kUnitScan, kErrorOutlineLimit));
}

void scanBounds(const ScanConverter* converter, int32_t* xMin, int32_t* yMin, int32_t* xMax, int32_t* yMax)
{
    const ExtremesTracker& e = converter->extremes;
    if (!e.seen || converter->lines.count == 0) {
        *xMin = *yMin = *xMax = *yMax = 0;
        return;
    }
    *xMin = e.xMin >> 16;
    *yMin = e.yMin >> 16;
    *xMax = int32_t((int64_t(e.xMax) + 0xFFFF) >> 16);
    *yMax = int32_t((int64_t(e.yMax) + 0xFFFF) >> 16);
}

uint64_t bitmapSize(const ScanConverter* converter)
{
    int32_t xMin, yMin, xMax, yMax;
    scanBounds(converter, &xMin, &yMin, &xMax, &yMax);
    return uint64_t(int64_t(xMax) - xMin) * uint64_t(int64_t(yMax) - yMin);
}

void scanConvert(ScanConverter* converter, CoverageBitmap* bitmap)
{
    scanClose(converter);
    int32_t xMin, yMin, xMax, yMax;
    scanBounds(converter, &xMin, &yMin, &xMax, &yMax);
    const uint64_t size = bitmapSize(converter);
    if (size > uint64_t(std::numeric_limits<int32_t>::max())) {
        setError(converter->err, errorCode(0x28B, 0x2E, kErrorOutputFull));
        return;
    }
    if (size > bitmap->capacity) {
        setError(converter->err, errorCode(0x2D2, kUnitScan, kErrorOutlineLimit));
        return;
    }
    const int32_t width = xMax - xMin;
    const int32_t height = yMax - yMin;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->left = xMin;
    bitmap->bottom = yMin;
    bitmap->rowBytes = width;
    if (size == 0)
        return;
    const int32_t stride = width + 2;
    const uint64_t cellBytes = uint64_t(stride) * uint64_t(height) * sizeof(double);
    auto* cells = cellBytes > std::numeric_limits<uint32_t>::max()
                      ? nullptr
                      : static_cast<double*>(allocateBytes(converter->allocator, size_t(cellBytes)));
    if (!cells) {
        setError(converter->err, errorCode(0x17B, kUnitScan, kErrorRenderRange));
        return;
    }
    std::memset(cells, 0, size_t(cellBytes));
    for (uint32_t i = 0; i < converter->lines.count; ++i) {
        const auto* line = static_cast<const ScanLine*>(growArrayAt(&converter->lines, i));
        depositLine(cells, stride, height, line->from.x / 65536.0 - xMin, yMax - line->from.y / 65536.0,
                    line->to.x / 65536.0 - xMin, yMax - line->to.y / 65536.0);
    }
    for (int32_t row = 0; row < height; ++row) {
        const double* line = cells + size_t(row) * size_t(stride);
        uint8_t* out = bitmap->buffer + size_t(row) * size_t(width);
        double sum = 0;
        for (int32_t x = 0; x < width; ++x) {
            sum += line[x];
            const double covered = std::fabs(sum) < 1 ? std::fabs(sum) : 1;
            const int32_t a = int32_t(covered * 65536 + 0.5);
            out[x] = uint8_t((a - (a >> 8) + 128) >> 8);
        }
    }
    releaseBytes(converter->allocator, cells);
}

} // namespace cts
