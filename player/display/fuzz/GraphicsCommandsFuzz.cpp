// Feeds a drawing's appenders from the bytes: each step a command code and its values
// (coordinates across the 16-bit grid and past it, widths, alphas, line flags, gradient
// stops with ratios past 255, bitmap fills, path commands of every code with too few
// coordinates, triangles whose indexes pass the vertices and texture counts of any
// length, culling and winding of any value), with clears and copies between. Then the
// drawing is painted into a 64 x 64 canvas through a matrix the first byte picks,
// straight and through a scale-9 grid, without strokes, and its bounds are measured as
// movies below and from SWF 10 do.
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/GraphicsData.h"
#include "player/display/Scale9Map.h"

#include "testsupport/DrawingStage.h"

#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace vello;

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool more() const { return m_at < m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t i16() { return int16_t(uint16_t(byte() | byte() << 8)); }
    int32_t i32() { return int32_t(uint32_t(i16()) << 16 | uint32_t(uint16_t(i16()))); }
    // A coordinate in twips: mostly on the canvas, sometimes far past the grid.
    int32_t twips()
    {
        const uint8_t kind = byte();
        return kind < 200 ? i16() / 8 : kind < 250 ? i16() * 40 : i32();
    }
    // Pixels as the Graphics natives pass them, infinities and NaN among them.
    double pixels()
    {
        const uint8_t kind = byte();
        if (kind == 255)
            return i32() & 1 ? 1e300 : -1e300;
        if (kind == 254)
            return __builtin_nan("");
        return i16() / 16.0;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void appendPath(GraphicsData& data, Bytes& in)
{
    std::vector<int32_t> commands(in.byte() % 24);
    for (int32_t& c : commands)
        c = int8_t(in.byte()) % 8;
    std::vector<double> coordinates(in.byte() % 48);
    for (double& v : coordinates)
        v = in.pixels();
    data.drawPath(commands.data(), uint32_t(commands.size()), coordinates.data(), uint32_t(coordinates.size()),
                  int8_t(in.byte()) % 4);
}

void appendTriangles(GraphicsData& data, Bytes& in)
{
    std::vector<double> vertices(in.byte() % 40);
    for (double& v : vertices)
        v = in.pixels();
    std::vector<int32_t> indexes(in.byte() % 24);
    for (int32_t& i : indexes)
        i = int8_t(in.byte()) % 24;
    std::vector<double> uvt(in.byte() % 64);
    for (double& v : uvt)
        v = in.pixels() / 64;
    data.drawTriangles(vertices.data(), uint32_t(vertices.size()), indexes.data(), uint32_t(indexes.size()),
                       uvt.data(), uint32_t(uvt.size()), int8_t(in.byte()) % 3);
}

void appendGradient(GraphicsData& data, Bytes& in)
{
    const int32_t count = in.byte() % 18;
    uint32_t colours[18];
    float alphas[18];
    int32_t ratios[18];
    for (int32_t i = 0; i < count; ++i) {
        colours[i] = uint32_t(in.i32());
        alphas[i] = float(in.i16()) / 100;
        ratios[i] = in.byte() == 255 ? in.i16() : int32_t(in.byte());
    }
    MATRIX m;
    render::matrixIdentity(&m, render::MatrixForm::kFloat);
    render::matrixSetABCD(&m, in.i16() / 4096.0, in.i16() / 32768.0, in.i16() / 32768.0, in.i16() / 4096.0,
                          in.twips(), in.twips());
    const uint8_t flags = in.byte();
    data.beginGradientFill(flags & 1, count, colours, alphas, ratios, m, flags & 2, uint32_t(in.i16()) & 0x1fff,
                           flags & 4);
}

void appendBitmap(GraphicsData& data, Bytes& in, SBitmapCore* bitmap)
{
    auto* use = static_cast<BitmapUse*>(Gelmo::systemAlloc(sizeof(BitmapUse), Gelmo::AllocFlags::Zero));
    BitmapUse::initEntry(use, bitmap, data.owner(), nullptr);
    MATRIX m;
    render::matrixIdentity(&m, render::MatrixForm::kFloat);
    render::matrixSetABCD(&m, in.i16() / 256.0, in.i16() / 4096.0, in.i16() / 4096.0, in.i16() / 256.0, in.twips(),
                          in.twips());
    const uint8_t flags = in.byte();
    data.beginBitmapFill(use, m, flags & 1, flags & 2, flags & 4);
}

void append(test::DrawingStage& stage, Bytes& in, SBitmapCore* bitmap)
{
    GraphicsData& data = stage.data();
    const uint8_t code = in.byte();
    switch (code % 14) {
    case 0:
        data.beginFill(uint32_t(in.i32()), float(in.i16()) / 50, in.byte() & 1);
        break;
    case 1:
        appendGradient(data, in);
        break;
    case 2:
        appendBitmap(data, in, bitmap);
        break;
    case 3:
        data.moveTo(in.twips(), in.twips(), in.byte() & 1);
        break;
    case 4:
    case 5:
        data.lineTo(in.twips(), in.twips(), in.byte() != 0);
        break;
    case 6:
        data.curveTo(in.twips(), in.twips(), in.twips(), in.twips());
        break;
    case 7:
        data.endFill();
        break;
    case 8:
        data.lineStyle(in.i16() % 300, uint32_t(in.i32()), float(in.i16()) / 50, in.byte() == 0,
                       uint16_t(in.i16()), in.i32());
        break;
    case 9:
        appendPath(data, in);
        break;
    case 10:
        appendTriangles(data, in);
        break;
    case 11:
        if (in.byte() < 16)
            data.clear(true);
        break;
    case 12: {
        // The drawing replaced by a copy of itself, as Graphics.copyFrom does.
        GraphicsData* copied = GraphicsData::copy(data, stage.node());
        stage.node()->setGraphicsData(copied);
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 2)
        return 0;
    // A block of exactly the input's size, so the sanitizers see any read past it.
    std::vector<uint8_t> bytes(input, input + size);
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        const uint8_t mode = bytes[0];
        test::DrawingStage stage(64, 64, (mode & 1) ? 2 : 4);
        SBitmapCore bitmap;
        if (bitmap.allocPixels(SBitmapCore::kArgb32, 4, 4, nullptr, false, true))
            std::memset(bitmap.m_pixels, 0x80, size_t(bitmap.m_rowBytes) * 4);
        // The hold of its BitmapData, which outlives the fills.
        bitmap.addUser(nullptr);
        Bytes in(bytes.data() + 1, bytes.size() - 1);
        for (int steps = 0; in.more() && steps < 400; ++steps)
            append(stage, in, &bitmap);

        const double scales[] = {1, 0.25, 3, -1.5};
        const MATRIX matrix = stage.toGrid(scales[(mode >> 1) & 3], (mode >> 3) * 11.25, 8, 8);
        stage.paint(matrix);
        stage.paint(matrix, nullptr, true);
        Scale9Map grid;
        grid.init(&stage.player(), matrix);
        grid.grid = {200, 800, 200, 600};
        for (int zone = 0; zone < 9; ++zone) {
            render::matrixSetABCD(&grid.zoneMatrix[zone], 1 + (zone % 3) * 0.5, 0, 0, 1 + (zone / 3) * 0.5,
                                  zone * 40, zone * 20);
        }
        stage.paint(matrix, &grid);

        TransformBlock identity;
        TransformBlock::setIdentity(&identity, render::MatrixForm::kFloat);
        render::SRECT bounds;
        measureGraphicsBounds(stage.data(), identity, &bounds);
        SObject::computeRenderedBounds(&stage.data(), identity, &bounds);
        stage.node()->releaseRenderCache();
        // The commands' bitmap fills hold the bitmap, which goes first.
        stage.data().clear(false);
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
