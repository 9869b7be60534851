// The seed corpus of the bitmap-data operations' fuzz target: a few runs of every
// operation, over opaque, transparent and bottom-up bitmaps, with rectangles inside,
// across and far outside them.
#include "BitmapDataOps.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace {

using vello::fuzz::Op;
using vello::fuzz::OpWriter;

// Three bitmaps: 16 x 12 transparent, 9 x 20 opaque, 16 x 12 transparent bottom-up.
OpWriter withBitmaps()
{
    OpWriter w;
    for (const uint32_t b : {15u, 11u, 1u, 8u, 19u, 0u, 15u, 11u, 3u})
        w.byte(b);
    return w;
}

// A rectangle and a destination point.
struct Area {
    int32_t xmin, xmax, ymin, ymax, x, y;
};

// The head every operation between two bitmaps shares.
void between(OpWriter& w, Op op, uint32_t dest, uint32_t source, const Area& a)
{
    w.op(op);
    w.byte(dest);
    w.byte(source);
    w.rect(a.xmin, a.xmax, a.ymin, a.ymax);
    w.point(a.x, a.y);
}

void areaOps(OpWriter& w, const Area& a)
{
    w.op(Op::kFill);
    w.byte(0);
    w.rect(a.xmin, a.xmax, a.ymin, a.ymax);
    w.integer(int32_t(0x80ff4020));
    // Masked by bitmap 2 and merged, then within one bitmap without a mask.
    between(w, Op::kCopyPixels, 1, 0, a);
    w.byte(2);
    w.point(a.y, a.x);
    w.byte(1);
    between(w, Op::kCopyPixels, 2, 2, a);
    w.byte(3);
    w.point(0, 0);
    w.byte(0);
    between(w, Op::kCopyChannel, 2, 1, a);
    w.byte(1);
    w.byte(8);
    w.op(Op::kColorTransform);
    w.byte(0);
    w.rect(a.xmin, a.xmax, a.ymin, a.ymax);
    for (const int32_t v : {128, 255, 256, -30, 300, 0, 256, 10}) {
        w.byte(uint32_t(v));
        w.byte(uint32_t(v) >> 8);
    }
    between(w, Op::kPaletteMap, 1, 0, a);
    w.byte(5);
    w.byte(7);
    between(w, Op::kThreshold, 0, 2, a);
    w.integer(int32_t(0x80808080));
    w.integer(int32_t(0xff00ff00));
    w.integer(-1);
    w.byte(4);
    w.byte(1);
    between(w, Op::kMerge, 2, 0, a);
    for (const int32_t m : {256, 128, 0, 512})
        w.integer(m);
}

void write(const std::string& path, const OpWriter& w)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.bytes.data()), std::streamsize(w.bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    OpWriter inside = withBitmaps();
    areaOps(inside, {2, 10, 1, 9, 3, 2});
    write(dir + "/inside", inside);
    OpWriter across = withBitmaps();
    areaOps(across, {-5, 5, -5, 5, 12, 8});
    areaOps(across, {0, 16, 0, 12, 0, 1});
    write(dir + "/across", across);
    OpWriter extreme = withBitmaps();
    areaOps(extreme, {INT32_MIN, INT32_MAX, -2, 2147483000, INT32_MAX - 3, INT32_MIN + 1});
    write(dir + "/extreme", extreme);
    OpWriter rest = withBitmaps();
    rest.op(Op::kScroll);
    rest.byte(2);
    rest.point(-3, 2);
    rest.op(Op::kSetPixel32);
    rest.byte(0);
    rest.point(15, 11);
    rest.integer(int32_t(0x40ffffff));
    rest.op(Op::kClone);
    rest.byte(0);
    rest.op(Op::kDispose);
    rest.byte(1);
    areaOps(rest, {0, 9, 0, 20, 0, 0});
    write(dir + "/scroll-clone-dispose", rest);
    return 0;
}
