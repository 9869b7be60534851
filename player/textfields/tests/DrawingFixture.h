// Embedded-font fields drawn into a display node of their own, on a display list whose
// stage raster is a test scene: what the device puts in the node's and the field's edge
// lists is painted by the rasteriser straight into the scene's canvas.
#pragma once

#include "player/movie/tests/TimelineFixture.h"

#include "player/textfields/RichEdit.h"
#include "render/software/tests/RasterScene.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello::test {

class DrawingFixture : public TimelineFixture {
protected:
    ~DrawingFixture() override
    {
        for (RichEdit* field : m_fields)
            releaseDrawing(field);
        for (DisplayList* list : m_lists)
            list->stageRaster = nullptr;
    }

    // A transparent canvas of `width` x `height` pixels painted at scale `s`, kept for
    // the test.
    render::testing::Scene& scene(int32_t s, int32_t width = 64, int32_t height = 64)
    {
        m_scenes.push_back(std::make_unique<render::testing::Scene>(s, 10, 0, nullptr, width, height));
        return *m_scenes.back();
    }

    // Loads a movie of `version` holding `fonts` (ids from 1, DefineFont3 where `font3`).
    ScriptPlayer* movieWith(uint8_t version, const std::vector<swfgen::tags::Font>& fonts,
                            const std::vector<bool>& font3 = {})
    {
        swfgen::Movie movie;
        movie.version = version;
        for (size_t i = 0; i < fonts.size(); ++i)
            movie.timeline.add(swfgen::tags::defineFont2(uint16_t(i + 1), fonts[i], i < font3.size() && font3[i]));
        movie.timeline.showFrame();
        ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        return loaded;
    }

    // An embedded-font field of `movie` on a node of a display list that paints with
    // `scene`'s raster; twips map to the scene's grid by `toPixels`, the field's bounds
    // are `bounds` (its text area 40 twips inside).
    RichEdit* fieldOn(ScriptPlayer* movie, render::testing::Scene& scene, const MATRIX& toPixels,
                      const render::SRECT& bounds, int32_t version)
    {
        DisplayList* const list = keep(DisplayList::create(nullptr, gc()));
        list->stageRaster = &scene.raster;
        auto* node = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        node->setCharacter(nullptr);
        node->setSurface(list->stageSurface);
        auto* timeline = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                  ScriptThread(&player()));
        timeline->player = movie;
        node->setTimeline(timeline);
        auto* field = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(node));
        field->m_editFlags |= RichEdit::kUseOutlines;
        field->m_swfVersion = version;
        field->m_toPixels = toPixels;
        field->m_bounds = bounds;
        m_lists.push_back(list);
        m_fields.push_back(field);
        return field;
    }

    // Twips to grid units of a raster of scale `s`, one pixel per 20 twips, in the form
    // the player uses.
    MATRIX pixelsAt(int32_t s)
    {
        MATRIX m;
        if (player().useSwf8Features())
            render::matrixSetScaleFloat(float(s) / 20.0f, float(s) / 20.0f, &m);
        else
            render::matrixSetScaleFixed(0x10000 * s / 20, 0x10000 * s / 20, &m);
        return m;
    }

    static std::vector<EChar> runOf(const std::u16string& text)
    {
        std::vector<EChar> run;
        for (char16_t c : text)
            run.push_back({uint16_t(c), 0, 0});
        return run;
    }

    // Draws `text` in `format` at (x, y) through the device's pass.
    static void draw(RichEdit* field, const CTECharFormat& format, double x, int32_t y, const std::u16string& text,
                     uint16_t nextCode = 0)
    {
        CTEDevice& device = field->device();
        device.beginDraw(nullptr);
        device.setFormat(format, field->getSwfVersion());
        const std::vector<EChar> run = runOf(text);
        device.drawRun(x, y, run.data(), int32_t(run.size()), format.m_color, nextCode);
        device.endDraw();
    }

    // Paints the node's edges, then the field's background, into the scene.
    static void paint(RichEdit* field, render::testing::Scene& scene)
    {
        SObject* const node = field->m_displayNode.value();
        if (field->m_backgroundEdges.edges)
            scene.shape(field->m_backgroundEdges.edges, field->m_backgroundEdges.colors);
        if (node->edges)
            scene.shape(node->edges, node->colors);
        scene.raster.paint();
    }

    // Gives back every edge and colour the field and its node hold.
    static void releaseDrawing(RichEdit* field)
    {
        SObject* const node = field->m_displayNode.value();
        if (node)
            node->releaseRenderCache();
        for (EEdgeList* list : {&field->m_backgroundEdges, &field->m_overlayEdges}) {
            DisplayList::releaseEdges(nullptr, list->edges);
            list->edges = nullptr;
            DisplayList::releaseColours(nullptr, list->colors);
        }
    }

    static CTECharFormat formatOf(const char* font, int32_t height, uint32_t argb, int32_t version)
    {
        CTECharFormat format;
        format.init(font, -height, 0, render::SRGB{argb}, version);
        return format;
    }

    std::vector<std::unique_ptr<render::testing::Scene>> m_scenes;
    std::vector<DisplayList*> m_lists;
    std::vector<RichEdit*> m_fields;
};

} // namespace vello::test
