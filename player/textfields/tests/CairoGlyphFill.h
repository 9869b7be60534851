// Test-only reference drawing: a glyph FreeType loaded, filled by Cairo as the player's
// outline glyphs are (non-zero winding), from font units through `scale` twips a unit (y
// up in the font) at the origin `x`, `y` in twips, one pixel per 20 twips.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace vello::test {

namespace cairoglyph {

struct PathMapping {
    cairo_t* cr;
    double scale;
    double x;
    double y;
    double px(const FT_Vector* v) const { return (x + double(v->x) * scale) / 20.0; }
    double py(const FT_Vector* v) const { return (y - double(v->y) * scale) / 20.0; }
};

inline int moveTo(const FT_Vector* to, void* user)
{
    auto* m = static_cast<PathMapping*>(user);
    cairo_close_path(m->cr);
    cairo_move_to(m->cr, m->px(to), m->py(to));
    return 0;
}

inline int lineTo(const FT_Vector* to, void* user)
{
    auto* m = static_cast<PathMapping*>(user);
    cairo_line_to(m->cr, m->px(to), m->py(to));
    return 0;
}

// A quadratic segment as the cubic with the same curve.
inline int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* m = static_cast<PathMapping*>(user);
    double x0 = 0;
    double y0 = 0;
    cairo_get_current_point(m->cr, &x0, &y0);
    const double cx = m->px(control);
    const double cy = m->py(control);
    const double x3 = m->px(to);
    const double y3 = m->py(to);
    cairo_curve_to(m->cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x3 + 2.0 / 3.0 * (cx - x3),
                   y3 + 2.0 / 3.0 * (cy - y3), x3, y3);
    return 0;
}

inline int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* m = static_cast<PathMapping*>(user);
    cairo_curve_to(m->cr, m->px(c1), m->py(c1), m->px(c2), m->py(c2), m->px(to), m->py(to));
    return 0;
}

} // namespace cairoglyph

// Fills the outline of the glyph last loaded into `face` with the current source.
inline void fillLoadedGlyph(cairo_t* cr, FT_Face face, double scale, double x, double y)
{
    FT_Outline_Funcs walk{};
    walk.move_to = cairoglyph::moveTo;
    walk.line_to = cairoglyph::lineTo;
    walk.conic_to = cairoglyph::conicTo;
    walk.cubic_to = cairoglyph::cubicTo;
    cairoglyph::PathMapping mapping{cr, scale, x, y};
    cairo_new_path(cr);
    FT_Outline_Decompose(&face->glyph->outline, &walk, &mapping);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

} // namespace vello::test
