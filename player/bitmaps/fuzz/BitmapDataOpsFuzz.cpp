// Runs of bitmap-data operations with any rectangles, points and values a script could
// give, on small bitmaps whose canvases are blocks of exactly their size (top-down or
// bottom-up), so that the sanitizers see any pixel touched outside them. The byte form is
// BitmapDataOps.h's.
#include "BitmapDataOps.h"

#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"

#include "player/core/VelloString.h"
#include "player/host/CorePlayer.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using vello::SBitmapCore;
using vello::fuzz::Op;

class BlockCanvas final : public render::Canvas {
public:
    BlockCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags, bool bottomUp)
        : Canvas(nullptr, width, height, format, flags)
        , m_block(new uint32_t[size_t(width) * size_t(height)]())
        , m_bottomUp(bottomUp)
    {
        m_rowBytes = 4 * width;
        m_pixels = reinterpret_cast<uint8_t*>(m_block.get());
    }
    bool hasPixels() const override { return true; }
    bool isBottomUp() const override { return m_bottomUp; }

private:
    std::unique_ptr<uint32_t[]> m_block;
    bool m_bottomUp;
};

// The player: its canvases are blocks, stored the way the run asks.
class OpsPlayer final : public vello::CorePlayer {
public:
    using CorePlayer::CorePlayer;
    render::Canvas* createBitmapCanvas(void*, int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        return new BlockCanvas(width, height, format, flags, bottomUp);
    }
    bool bottomUp = false;
};

struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool more() const { return at < end; }
    uint32_t byte() { return at < end ? *at++ : 0; }
    int32_t integer()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= byte() << (8 * i);
        return int32_t(v);
    }
    render::SRECT rect()
    {
        render::SRECT r;
        r.xmin = integer();
        r.xmax = integer();
        r.ymin = integer();
        r.ymax = integer();
        return r;
    }
    render::SPOINT point()
    {
        const int32_t x = integer();
        return render::SPOINT{x, integer()};
    }
};

struct Process {
    Process()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        player = std::make_unique<OpsPlayer>(gc.get());
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<OpsPlayer> player;
};

render::Canvas* canvasOf(SBitmapCore* bitmap)
{
    return bitmap->m_canvas.get();
}

void play(OpsPlayer& player, Reader& in, std::array<SBitmapCore*, 3>& bitmaps)
{
    const auto pick = [&] { return bitmaps[in.byte() % 3]; };
    for (int steps = 0; in.more() && steps < 64; ++steps) {
        const auto op = Op(in.byte() % uint32_t(Op::kCount));
        switch (op) {
        case Op::kCopyPixels: {
            SBitmapCore* dest = pick();
            SBitmapCore* source = pick();
            const render::SRECT rect = in.rect();
            const render::SPOINT at = in.point();
            const uint32_t alphaIndex = in.byte() % 4;
            const render::SPOINT alphaAt = in.point();
            dest->copyPixelsFrom(source, rect, at, alphaIndex < 3 ? bitmaps[alphaIndex] : nullptr, &alphaAt,
                                 in.byte() & 1);
            break;
        }
        case Op::kFill: {
            SBitmapCore* bitmap = pick();
            const render::SRECT rect = in.rect();
            vello::fillCanvasRect(canvasOf(bitmap), rect, uint32_t(in.integer()));
            break;
        }
        case Op::kScroll: {
            SBitmapCore* bitmap = pick();
            const int32_t dx = in.integer();
            bitmap->scroll(dx, in.integer());
            break;
        }
        case Op::kSetPixel32: {
            SBitmapCore* bitmap = pick();
            const int32_t x = in.integer();
            const int32_t y = in.integer();
            bitmap->setPixel32(x, y, uint32_t(in.integer()));
            bitmap->setPixel(y, x, bitmap->getPixel32(x, y));
            break;
        }
        case Op::kCopyChannel: {
            SBitmapCore* dest = pick();
            SBitmapCore* source = pick();
            const render::SRECT rect = in.rect();
            const render::SPOINT at = in.point();
            const int32_t from = int32_t(in.byte());
            SBitmapCore::copyChannel(canvasOf(dest), canvasOf(source), rect, at, from, int32_t(in.byte()));
            break;
        }
        case Op::kColorTransform: {
            SBitmapCore* bitmap = pick();
            const render::SRECT rect = in.rect();
            render::ColorTransform t;
            int16_t* fields[] = {&t.alphaMultiplier, &t.alphaOffset, &t.redMultiplier, &t.redOffset,
                                 &t.greenMultiplier, &t.greenOffset, &t.blueMultiplier, &t.blueOffset};
            for (int16_t* field : fields) {
                const uint32_t low = in.byte();
                *field = int16_t(low | in.byte() << 8);
            }
            t.flags = render::ColorTransform::kHasMultiply | render::ColorTransform::kHasAdd;
            SBitmapCore::colorTransform(&player, canvasOf(bitmap), rect, t);
            break;
        }
        case Op::kPaletteMap: {
            SBitmapCore* dest = pick();
            SBitmapCore* source = pick();
            const render::SRECT rect = in.rect();
            const render::SPOINT at = in.point();
            const uint32_t given = in.byte();
            const uint32_t seed = in.byte();
            std::array<std::array<uint32_t, 256>, 4> tables;
            for (size_t t = 0; t < 4; ++t)
                for (size_t i = 0; i < 256; ++i)
                    tables[t][i] = uint32_t(i * 0x01010101u * (seed + t + 1));
            const auto table = [&](int t) { return given >> t & 1 ? tables[size_t(t)].data() : nullptr; };
            SBitmapCore::paletteMap(canvasOf(source), canvasOf(dest), rect, at, table(0), table(1), table(2),
                                    table(3));
            break;
        }
        case Op::kThreshold: {
            SBitmapCore* dest = pick();
            SBitmapCore* source = pick();
            const render::SRECT rect = in.rect();
            const render::SPOINT at = in.point();
            const uint32_t threshold = uint32_t(in.integer());
            const uint32_t colour = uint32_t(in.integer());
            const uint32_t mask = uint32_t(in.integer());
            const auto operation = SBitmapCore::ThresholdOperation(in.byte() % 6);
            SBitmapCore::threshold(canvasOf(source), canvasOf(dest), rect, at, threshold, colour, mask, operation,
                                   in.byte() & 1);
            break;
        }
        case Op::kMerge: {
            SBitmapCore* dest = pick();
            SBitmapCore* source = pick();
            const render::SRECT rect = in.rect();
            const render::SPOINT at = in.point();
            uint32_t m[4];
            for (uint32_t& value : m)
                value = uint32_t(in.integer());
            SBitmapCore::merge(canvasOf(dest), canvasOf(source), rect, at, m[0], m[1], m[2], m[3]);
            break;
        }
        case Op::kClone: {
            const uint32_t index = in.byte() % 3;
            SBitmapCore* copy = vello::createBitmapCore();
            SBitmapCore::clone(copy, &player, bitmaps[(index + 1) % 3], false);
            bitmaps[index]->releaseUser(nullptr);
            bitmaps[index] = copy;
            break;
        }
        case Op::kDispose:
            pick()->disposeContents();
            break;
        case Op::kCount:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Process process;
    if (size > 4096)
        return 0;
    OpsPlayer& player = *process.player;
    Gelmo::GCAutoEnter entered(process.gc.get());
    Reader in{data, data + size};
    std::array<SBitmapCore*, 3> bitmaps;
    for (SBitmapCore*& bitmap : bitmaps) {
        const int32_t width = int32_t(1 + in.byte() % 40);
        const int32_t height = int32_t(1 + in.byte() % 40);
        const uint32_t flags = in.byte();
        player.bottomUp = flags & 2;
        bitmap = vello::createBitmapCore();
        bitmap->initWithSize(&player, width, height, flags & 1, 0x80402010, false);
    }
    play(player, in, bitmaps);
    for (SBitmapCore* bitmap : bitmaps)
        bitmap->releaseUser(nullptr);
    return 0;
}
