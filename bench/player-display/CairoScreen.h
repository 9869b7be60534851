// Cairo's side of the play-screen pairs: the shapes of a display tree as it stands, read
// once through the player's shape reader in device space at the tree's scale level,
// every shape node's outline filled with its solid, gradient or image pattern (a
// gradient's square and a bitmap laid on the outline's bounds, as the game's boxes lay
// them) and its strokes drawn by `cairo_stroke` at the same widths, into an image
// surface of the stage's size. Texts are not drawn: Cairo's side fills no glyphs.
#pragma once

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/movie/ShapeParser.h"
#include "render/software/RBitmapSource.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace benchsupport {

// One closed outline of a shape in pixels, with the pattern it is filled with or the
// width and colour it is stroked with.
struct CairoOutline {
    cairo_path_t* path = nullptr;
    cairo_pattern_t* pattern = nullptr;
    double strokeWidth = 0;
};

// Cairo's side: the screen's shapes read through the player's shape reader.
class CairoScreen {
public:
    // The shapes of `list`'s tree as it stands, read with `movie`'s shape reader at the
    // list's scale level, drawn into an image surface of `width` x `height` pixels.
    CairoScreen(vello::DisplayList& list, vello::ScriptPlayer* movie, int32_t width, int32_t height)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height))
        , m_cr(cairo_create(m_surface))
        , m_raster(list.stageRaster)
        , m_movie(movie)
        , m_level(list.stageSurface ? std::max(list.stageSurface->scaleLevel, 1) : 1)
    {
        collect(list.root.value());
    }
    ~CairoScreen()
    {
        for (CairoOutline& outline : m_outlines) {
            cairo_path_destroy(outline.path);
            cairo_pattern_destroy(outline.pattern);
        }
        for (auto& [source, surface] : m_bitmaps)
            cairo_surface_destroy(surface);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    CairoScreen(const CairoScreen&) = delete;
    CairoScreen& operator=(const CairoScreen&) = delete;

    void draw()
    {
        cairo_set_source_rgb(m_cr, 1, 1, 1);
        cairo_paint(m_cr);
        for (const CairoOutline& outline : m_outlines) {
            cairo_new_path(m_cr);
            cairo_append_path(m_cr, outline.path);
            cairo_set_source(m_cr, outline.pattern);
            if (outline.strokeWidth > 0) {
                cairo_set_line_width(m_cr, outline.strokeWidth);
                cairo_stroke(m_cr);
            } else {
                cairo_fill(m_cr);
            }
        }
        cairo_surface_flush(m_surface);
    }
    size_t outlineCount() const { return m_outlines.size(); }

private:
    // Depth first, in drawing order.
    void collect(vello::SObject* node)
    {
        for (; node; node = node->nextSibling.value()) {
            if (!(node->flags & vello::kNodeVisible))
                continue;
            if (node->character && node->character->type == vello::CharacterType::Shape)
                readShape(node);
            collect(node->firstChild.value());
        }
    }

    void readShape(vello::SObject* node)
    {
        vello::ScopedTransformBlock state;
        if (!node->getStageState(&state.block()))
            return;
        render::MATRIX own = node->matrix;
        render::MATRIX parent = state->matrix;
        render::MATRIX device;
        render::matrixConcat(&own, &parent, &device);
        const vello::SCharacter* character = node->character;
        vello::ShapeTarget target;
        target.antiAliasScale = m_level;
        render::RColor* colours = nullptr;
        vello::ShapeParser parser(m_movie, &target, character->data, 0, character->length,
                                  size_t(character->length), device);
        parser.setTagCode(character->tagCode);
        parser.raster = m_raster;
        parser.colourAnchor = &colours;
        parser.prepareFills = false;
        if (!parser.getStyles())
            return;
        // The fills of the shape first, then its strokes, as the drawer paints them.
        std::vector<CairoOutline> strokes;
        vello::ShapeEdge edge;
        bool open = false;
        int32_t fill = 0;
        int32_t line = 0;
        const auto close = [&] {
            if (!open)
                return;
            cairo_close_path(m_cr);
            cairo_path_t* path = cairo_copy_path(m_cr);
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            cairo_path_extents(m_cr, &x0, &y0, &x1, &y1);
            const Box box{x0, y0, x1 - x0, y1 - y0};
            if (fill > 0)
                m_outlines.push_back({path, pattern(parser.fillColour(fill), box), 0});
            if (line > 0) {
                const render::ShapeLineStyle style = parser.lineStyle(line);
                cairo_path_t* stroked = fill > 0 ? cairo_copy_path(m_cr) : path;
                strokes.push_back({stroked, pattern(style.colour, box), std::max(1.0, style.width / double(m_level))});
            } else if (fill <= 0) {
                cairo_path_destroy(path);
            }
            cairo_new_path(m_cr);
            open = false;
        };
        for (int32_t result = parser.getEdge(&edge); result != vello::ShapeParser::kEndOfShape;
             result = parser.getEdge(&edge)) {
            if (result != vello::ShapeParser::kEdge) {
                close();
                continue;
            }
            if (!open) {
                fill = std::max(parser.fill0Index(), parser.fill1Index());
                line = parser.lineIndex();
                cairo_new_path(m_cr);
                cairo_move_to(m_cr, edge.start.x / double(m_level), edge.start.y / double(m_level));
                open = true;
            }
            const double x0 = edge.start.x / double(m_level);
            const double y0 = edge.start.y / double(m_level);
            const double cx = edge.control.x / double(m_level);
            const double cy = edge.control.y / double(m_level);
            const double x = edge.anchor.x / double(m_level);
            const double y = edge.anchor.y / double(m_level);
            cairo_curve_to(m_cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                           y + 2.0 / 3 * (cy - y), x, y);
        }
        close();
        m_outlines.insert(m_outlines.end(), strokes.begin(), strokes.end());
        while (colours) {
            render::RColor* next = colours->m_link;
            delete colours;
            colours = next;
        }
    }

    // An outline's bounds in pixels.
    struct Box {
        double x;
        double y;
        double width;
        double height;
    };

    // The colour's pattern: its solid colour; its gradient's stops with the gradient
    // square on the outline's bounds (as the movie's boxes put them); its bitmap stretched
    // over the bounds.
    cairo_pattern_t* pattern(const render::RColor* colour, const Box& box)
    {
        const double width = std::max(box.width, 1.0);
        const double height = std::max(box.height, 1.0);
        if (colour && colour->m_kind == render::RColor::kGradient) {
            const render::GradientFillRecord* record = colour->gradientRecord();
            cairo_pattern_t* made = record->type == 16 ? cairo_pattern_create_linear(-1, 0, 1, 0)
                                                       : cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
            for (int i = 0; i < record->stops.count; ++i) {
                const uint32_t c = record->stops.colours[i];
                cairo_pattern_add_color_stop_rgba(made, record->stops.ratios[i] / 255.0, (c >> 16 & 0xff) / 255.0,
                                                  (c >> 8 & 0xff) / 255.0, (c & 0xff) / 255.0, (c >> 24) / 255.0);
            }
            cairo_pattern_set_extend(made, CAIRO_EXTEND_PAD);
            cairo_matrix_t toSquare;
            cairo_matrix_init_scale(&toSquare, 2 / width, 2 / height);
            cairo_matrix_translate(&toSquare, -(box.x + width / 2), -(box.y + height / 2));
            cairo_pattern_set_matrix(made, &toSquare);
            return made;
        }
        if (colour && colour->m_kind == render::RColor::kBitmap && colour->bitmapRecord()->bitmap) {
            const render::BitmapFillRecord* record = colour->bitmapRecord();
            cairo_surface_t* image = bitmapSurface(record->bitmap);
            cairo_pattern_t* made = cairo_pattern_create_for_surface(image);
            cairo_pattern_set_extend(made, (record->fillType & 1) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
            cairo_pattern_set_filter(made, (record->fillType & 2) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
            cairo_matrix_t toBitmap;
            cairo_matrix_init_scale(&toBitmap, cairo_image_surface_get_width(image) / width,
                                    cairo_image_surface_get_height(image) / height);
            cairo_matrix_translate(&toBitmap, -box.x, -box.y);
            cairo_pattern_set_matrix(made, &toBitmap);
            return made;
        }
        const render::RPixel p = colour ? colour->m_colour : render::RPixel{};
        const double a = p.a / 255.0;
        return a > 0 ? cairo_pattern_create_rgba(p.r / 255.0 / a, p.g / 255.0 / a, p.b / 255.0 / a, a)
                     : cairo_pattern_create_rgba(0, 0, 0, 0);
    }

    // An image surface the size of the bitmap (its pixels when they are 32-bit words).
    cairo_surface_t* bitmapSurface(render::RBitmapSource* source)
    {
        auto found = m_bitmaps.find(source);
        if (found != m_bitmaps.end())
            return found->second;
        source->lock();
        const render::RBitmapPixels pixels = source->pixels();
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(pixels.width, 1), std::max(pixels.height, 1));
        uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int32_t y = 0; y < pixels.height && pixels.pixels && pixels.rowBytes >= pixels.width * 4; ++y)
            std::memcpy(data + y * stride, pixels.pixels + size_t(y) * size_t(pixels.rowBytes), size_t(pixels.width) * 4);
        cairo_surface_mark_dirty(surface);
        source->unlock();
        m_bitmaps.emplace(source, surface);
        return surface;
    }

    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    render::RRaster* m_raster = nullptr;
    vello::ScriptPlayer* m_movie = nullptr;
    int32_t m_level = 1;
    std::vector<CairoOutline> m_outlines;
    std::map<render::RBitmapSource*, cairo_surface_t*> m_bitmaps;
};

} // namespace benchsupport
