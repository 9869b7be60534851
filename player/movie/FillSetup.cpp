// Fill set-up: the inverse mapping from raster space back to a bitmap's or a gradient's
// own space, brought to the 16.16 form the span painters use.

#include "player/bitmaps/SBitmapCore.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"
#include "render/software/FillMatrix.h"
#include "render/software/RRaster.h"

#include <cmath>

namespace vello {

namespace {

using render::MATRIX;

// Twips to 16.16; wraps as the fixed-point renderer always has.
int32_t shift16(int32_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) << 16);
}

int32_t scaledTranslation(double value)
{
    return render::sat_cast<int32_t>(std::lround(value));
}

MATRIX concat(MATRIX first, MATRIX second)
{
    MATRIX out;
    render::matrixConcat(&first, &second, &out);
    return out;
}

} // namespace

int32_t ShapeParser::movieVersion() const
{
    return player ? player->swfVersion : 0;
}

bool ShapeParser::floatMatrices() const
{
    return player && player->usesSwf8();
}

void ShapeParser::mapIntoRaster(const MATRIX& in, MATRIX* out) const
{
    const int32_t scale = raster ? raster->m_antiAlias : 1;
    if (scale <= 1) {
        *out = in;
        return;
    }
    MATRIX shrink;
    if (floatMatrices())
        render::matrixSetScaleFloat(1.0f / static_cast<float>(scale), 1.0f / static_cast<float>(scale), &shrink);
    else
        render::matrixSetScaleFixed(0x10000 / scale, 0x10000 / scale, &shrink);
    *out = concat(in, shrink);
}

bool ShapeParser::setupFill(render::RColor* colour, bool prepare, const MATRIX* extra, int32_t extraMode)
{
    if (!raster || !colour)
        return false;
    if (colour->m_kind == render::RColor::kBitmap)
        return setupBitmapFill(colour, prepare, extra, extraMode);
    if (colour->m_kind == render::RColor::kGradient)
        setupGradientFill(colour, prepare, extra, extraMode);
    return false;
}

bool ShapeParser::setupBitmapFill(render::RColor* colour, bool prepare, const MATRIX* extra, int32_t extraMode)
{
    render::BitmapFillRecord* record = colour->bitmapRecord();
    const auto* data = static_cast<const FillSetupData*>(colour->m_auxBuffer);
    const int32_t version = movieVersion();
    MATRIX device = matrix;
    if (version <= 6)
        mapIntoRaster(matrix, &device);
    MATRIX fill = data ? data->fill : record->matrix;
    if (extra && extraMode == 0)
        fill = concat(*extra, fill);

    MATRIX combined;
    if ((fill.tx > 0x7fff || fill.ty > 0x7fff) && floatMatrices()) {
        // The translation would overflow 16.16: combine in float, then scale it.
        MATRIX f = fill, d = device;
        render::matrixToFloat(&f);
        render::matrixToFloat(&d);
        render::matrixConcatFloat(f, d, &combined, false);
        combined.tx = scaledTranslation(static_cast<double>(combined.tx) * 65536.0);
        combined.ty = scaledTranslation(static_cast<double>(combined.ty) * 65536.0);
    } else {
        MATRIX f = fill, d = device;
        render::matrixToFixed(&f);
        render::matrixToFixed(&d);
        f.tx = shift16(f.tx);
        f.ty = shift16(f.ty);
        d.tx = shift16(d.tx);
        d.ty = shift16(d.ty);
        combined = concat(f, d);
    }

    if (extra && extraMode == 1 && version > 8 && player) {
        MATRIX scaleOnly;
        render::matrixIdentity(&scaleOnly, render::MatrixForm::kFloat);
        mapIntoRaster(scaleOnly, &scaleOnly);
        MATRIX e = *extra, c = combined, r = scaleOnly, step, whole;
        e.tx = shift16(e.tx);
        e.ty = shift16(e.ty);
        render::matrixToFloat(&c);
        render::matrixToFloat(&e);
        render::matrixToFloat(&r);
        render::matrixConcatFloat(c, e, &step, false);
        render::matrixConcatFloat(step, r, &whole, false);
        render::invertFillMatrixFloat(whole, &record->inverse);
    } else {
        if (extra && extraMode == 1) {
            MATRIX e = *extra;
            e.tx = shift16(e.tx);
            e.ty = shift16(e.ty);
            combined = concat(combined, e);
        }
        if (version > 6)
            mapIntoRaster(combined, &combined);
        render::matrixInvert(combined, &record->inverse,
                             render::matrixIsFloat(combined) ? render::MatrixForm::kFloat : render::MatrixForm::kFixed);
    }
    render::prepareFillInverse(&record->inverse);
    // The painters map canvas pixels through the record's matrix.
    record->matrix = record->inverse;

    auto* bitmap = static_cast<SBitmapCore*>(record->bitmap);
    const bool transparent = (cxform.flags != 0 && (cxform.alphaMultiplier < 256 || cxform.alphaOffset < 0))
        || (bitmap && bitmap->hasAlpha());
    colour->m_blend = transparent ? 1 : 0;
    if (!bitmap || !bitmap->usable()) {
        // Nothing to paint with: the fill shows its plain colour.
        const render::RPixel lanes = colour->m_colour;
        colour->setKind(render::RColor::kSolid);
        colour->m_colour = lanes;
        return transparent;
    }
    if (prepare && raster->m_canvas)
        colour->prepare();
    return transparent;
}

void ShapeParser::setupGradientFill(render::RColor* colour, bool prepare, const MATRIX* extra, int32_t extraMode)
{
    render::GradientFillRecord* record = colour->gradientRecord();
    auto* data = static_cast<FillSetupData*>(colour->m_auxBuffer);
    const int32_t version = movieVersion();
    MATRIX gradient = data->fill;
    if (extra && extraMode == 0)
        gradient = concat(*extra, gradient);
    MATRIX device = matrix;
    if (!(version > 6 && player))
        mapIntoRaster(matrix, &device);
    device.tx = static_cast<int32_t>(static_cast<uint32_t>(device.tx) << 8);
    device.ty = static_cast<int32_t>(static_cast<uint32_t>(device.ty) << 8);

    // Reflected and repeated ramps keep their period of 255 steps.
    const int32_t spread = record->flags >> 2 & 3;
    const auto scaleTranslation = [spread](MATRIX* m) {
        if (spread == 1 || spread == 2) {
            m->tx = static_cast<int32_t>(static_cast<int64_t>(m->tx) * 255);
            m->ty = static_cast<int32_t>(static_cast<int64_t>(m->ty) * 255);
        } else {
            m->tx = static_cast<int32_t>(static_cast<uint32_t>(m->tx) << 8);
            m->ty = static_cast<int32_t>(static_cast<uint32_t>(m->ty) << 8);
        }
    };
    scaleTranslation(&gradient);
    MATRIX combined = concat(gradient, device);
    if (extra && extraMode == 1) {
        MATRIX e = *extra;
        scaleTranslation(&e);
        combined = concat(combined, e);
    }
    if (version > 6)
        mapIntoRaster(combined, &combined);
    render::matrixInvert(combined, &data->inverse,
                         render::matrixIsFloat(combined) ? render::MatrixForm::kFloat : render::MatrixForm::kFixed);
    render::prepareFillInverse(&data->inverse);
    record->matrix = data->inverse;
    if (prepare && raster->m_canvas)
        colour->prepare();
}

} // namespace vello
