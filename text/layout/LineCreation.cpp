#include "text/layout/LineCreation.h"

#include "text/layout/FixedPoint.h"
#include "text/layout/Font.h"
#include "text/layout/GlyphMapping.h"

#include <cmath>

namespace cts {
namespace {

int32_t scaled(int32_t value, int32_t size, const Font* font)
{
    const int64_t units = int64_t(fontUnitsPerEm(font)) * 2048;
    if (units <= 0 || units > INT32_MAX)
        return 0;
    const int64_t v = int64_t(value) * 2048;
    if (v > INT32_MAX || v < INT32_MIN)
        return 0;
    return mulDiv(int32_t(v), size, int32_t(units));
}

} // namespace

int32_t lineWidthFromPixels(double pixels)
{
    const double v = pixels * 2048 + 0.5;
    if (!(v > INT32_MIN))
        return v != v ? 0 : INT32_MIN;
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(v);
}

void computeLineBaselines(ErrorCell* err, const Font* font, int32_t fontSize, uint32_t dominantBaseline,
                          uint32_t vertical, LineBaselines* baselines)
{
    *baselines = LineBaselines();
    if (!font)
        return;
    if (dominantBaseline >= kBaselineCount)
        dominantBaseline = kBaselineRoman;
    int32_t values[kBaselineCount];
    for (uint32_t k = 0; k < kBaselineCount; ++k)
        values[k] = scaled(fontBaseline(err, font, k, vertical ? 1 : 0), fontSize, font);
    for (uint32_t k = 0; k < kBaselineCount; ++k)
        baselines->values[k] = values[k] - values[dominantBaseline];
    const bool ideographic = dominantBaseline < kBaselineRoman;
    baselines->values[kLineAscent] = baselines->values[ideographic ? kBaselineIdeographicTop : kBaselineAscent];
    baselines->values[kLineDescent] =
        baselines->values[ideographic ? kBaselineIdeographicBottom : kBaselineDescent];
}

void positionAtoms(AtomStore* store, int32_t first, int32_t end, const int32_t* baselines)
{
    if (store->error || first < 0 || end > store->count)
        return;
    for (int32_t i = first; i < end; ++i) {
        const Atom& atom = store->atoms[i];
        const uint32_t align = store->alignmentBaseline(i) < kBaselineCount ? store->alignmentBaseline(i) : 3;
        const uint32_t dominant = store->dominantBaseline(i) < kBaselineCount ? store->dominantBaseline(i) : 3;
        const uint32_t rotation = store->rotation(i);
        const int64_t base = int64_t(store->baselineShift(i)) + baselines[align];
        int64_t y = base;
        switch (store->kind(i)) {
        case kAtomGraphic: {
            int32_t box[4] = {};
            if (atom.graphicBox)
                rotateBox(atom.graphicBox, rotation, box);
            int64_t edge = box[3];
            if (dominant == kBaselineIdeographicTop || dominant == kBaselineAscent)
                edge = box[1];
            else if (dominant == kBaselineIdeographicCentre)
                edge = (int64_t(box[1]) + box[3]) / 2;
            y = base - edge;
            break;
        }
        case kAtomGroup: {
            AtomStore* nested = atom.group;
            const int32_t* metrics = atom.groupMetrics;
            const int32_t centre = metrics ? metrics[kBaselineIdeographicCentre] : 0;
            const int32_t width = nested ? measureWidth(nested, 0, nested->count) : 0;
            y = baselines[kBaselineIdeographicCentre];
            if (rotation == kRotationQuarter)
                y -= width / 2;
            else if (rotation == kRotationThreeQuarter)
                y += width / 2;
            else if (rotation == kRotationHalf)
                y += centre;
            else
                y -= centre;
            if (nested && metrics) {
                positionAtoms(nested, 0, nested->count, metrics);
                if (nested->error)
                    store->setError(nested->error);
            }
            break;
        }
        default: {
            int64_t own = 0;
            if (rotation == kRotationQuarter || rotation == kRotationThreeQuarter) {
                if (dominant == kBaselineIdeographicTop)
                    own = -int64_t(atom.advance);
                else if (dominant == kBaselineIdeographicCentre)
                    own = -int64_t(atom.advance) / 2;
            } else if (atom.font) {
                own = -int64_t(scaled(fontBaseline(&store->error, atom.font, dominant, 0), atom.fontSize, atom.font));
            }
            y = base + own;
            break;
        }
        }
        store->set_y(i, int32_t(y > INT32_MAX ? INT32_MAX : y < INT32_MIN ? INT32_MIN : y));
    }
}

} // namespace cts
