// The drawing half of edit_text_fuzz: the input's bytes as the body of a DefineFont2 or
// DefineFont3 tag in a movie of their own, read by the movie intake, and an outline
// field in that font drawing runs of the input's code units, its background, border,
// lines and overlay clip into a 64 x 64 canvas, which the rasteriser paints.
#include "FontDrawingFuzz_p.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/textfields/RichEdit.h"
#include "render/software/tests/RasterScene.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vello::fuzz {

namespace {

constexpr uint16_t kDefineFont2 = 48;
constexpr uint16_t kDefineFont3 = 75;
constexpr int32_t kRunLength = 24;

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A movie of one frame holding one font, id 1, whose tag body after the id is `data`.
std::vector<uint8_t> movieOfFont(uint8_t version, uint16_t code, const uint8_t* data, size_t length)
{
    std::vector<uint8_t> swf = {'F', 'W', 'S', version, 0, 0, 0, 0};
    // An empty frame rectangle, 12 frames a second, one frame.
    swf.push_back(0);
    put16(swf, 12 << 8);
    put16(swf, 1);
    put16(swf, uint32_t(code) << 6 | 0x3f);
    put32(swf, uint32_t(length + 2));
    put16(swf, 1);
    swf.insert(swf.end(), data, data + length);
    put16(swf, 1 << 6);
    put16(swf, 0);
    const auto total = uint32_t(swf.size());
    for (int i = 0; i < 4; ++i)
        swf[size_t(4 + i)] = uint8_t(total >> (8 * i));
    return swf;
}

// The font's name as its body stores it (after its flags and language), or empty.
std::string nameOf(const SCharacter* font)
{
    if (!font || !font->area.font.fontBody || font->area.font.fontBodyLength < 3)
        return {};
    const FontFields& fields = font->area.font;
    const int32_t n = std::min<int32_t>(fields.fontBody[2], fields.fontBodyLength - 3);
    return std::string(reinterpret_cast<const char*>(fields.fontBody + 3), size_t(std::max(n, 0))).c_str();
}

void releaseDrawing(RichEdit* field, SObject* node)
{
    node->releaseRenderCache();
    for (EEdgeList* list : {&field->m_backgroundEdges, &field->m_overlayEdges}) {
        DisplayList::releaseEdges(nullptr, list->edges);
        list->edges = nullptr;
        DisplayList::releaseColours(nullptr, list->colors);
    }
}

} // namespace

void drawFontRuns(uint8_t mode, const uint8_t* data, size_t length)
{
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    {
        CorePlayer player(&gc);
        const auto version = uint8_t(6 + (mode & 7));
        player.version().setRootSwfVersion(version);
        IntakeHost host;
        auto* movie = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player);
        movie->host = &host;
        movie->securityContext = vello::test::newTestContext(player, "http://fonts.example/movie.swf", version);
        AppUrlStream(movieOfFont(version, (mode & 0x08) ? kDefineFont3 : kDefineFont2, data, length))
            .deliver(*movie, 1 << 20);
        movie->buildFrame(0);
        const std::string name = nameOf(movie->findCharacter(1));

        render::testing::Scene scene((mode & 0x80) ? 2 : 1, version);
        DisplayList* const list = DisplayList::create(nullptr, &gc);
        list->stageRaster = &scene.raster;
        auto* node = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(nullptr);
        node->setSurface(list->stageSurface);
        auto* timeline = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            ScriptThread(&player);
        timeline->player = movie;
        node->setTimeline(timeline);
        auto* field = new (&gc, Gelmo::GCAllocFlags::ContainsPointers) RichEdit(node);
        field->m_editFlags |= RichEdit::kUseOutlines;
        field->m_swfVersion = version;
        const int32_t s = scene.raster.m_antiAlias;
        if (player.useSwf8Features())
            render::matrixSetScaleFloat(float(s) / 20.0f, float(s) / 20.0f, &field->m_toPixels);
        else
            render::matrixSetScaleFixed(0x10000 * s / 20, 0x10000 * s / 20, &field->m_toPixels);
        field->m_bounds = {0, 1280, 0, 1280};
        if (mode & 0x40) {
            field->m_colorTransform.flags = render::ColorTransform::kHasMultiply | render::ColorTransform::kHasAdd;
            field->m_colorTransform.alphaMultiplier = int16_t(mode * 3);
            field->m_colorTransform.redOffset = int16_t(mode - 128);
        }

        // The run: the input's last bytes as code units.
        std::vector<EChar> run;
        for (size_t i = length >= kRunLength * 2 ? length - kRunLength * 2 : 0; i + 1 < length; i += 2)
            run.push_back({uint16_t(data[i] | data[i + 1] << 8), 0, 0});
        CTECharFormat format;
        const int32_t height = 80 + (mode & 0x30) * 12;
        format.init(name.c_str(), -height, (mode & 0x20) ? ECharFormat::kKerning : 0,
                    render::SRGB{0x80ff0000u | uint32_t(mode)}, version);
        CTEDevice& device = field->device();
        device.beginDraw(nullptr);
        device.drawBackgroundAndBorder(20, 20, 1260, 1260, render::SRGB{0xff000080}, render::SRGB{0x80e0f0ff}, true,
                                       true);
        device.setFormat(format, version);
        device.drawRun(60.5, 400, run.data(), int32_t(run.size()), format.m_color, mode);
        device.drawRun(-300, 1300, run.data(), int32_t(run.size()), format.m_color, 0);
        device.drawLine(40, 900, 1200, 910, format.m_color, false);
        device.drawLine(40, 1000, 40, 1200, format.m_color, true);
        device.clipText(0, 0, 1280, 1280);
        device.endDraw();
        if (field->m_backgroundEdges.edges)
            scene.shape(field->m_backgroundEdges.edges, field->m_backgroundEdges.colors);
        if (node->edges)
            scene.shape(node->edges, node->colors);
        scene.raster.paint();
        releaseDrawing(field, node);
        list->stageRaster = nullptr;
        delete field;
        delete list;
    }
    gc.collect();
}

} // namespace vello::fuzz
