// The scale-9 grid of a node: the mapper its drawing and hit test go through, so that the
// corners of its content keep their size while its middle row and column stretch; and
// the grid a character's DefineScalingGrid gives the nodes placed from it.
#include "player/display/Scale9Map.h"

#include "player/core/SCharacter.h"
#include "player/core/SParser.h"
#include "player/display/DisplayHost.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include <cmath>

namespace vello {

namespace {

constexpr int32_t kShapeType = int32_t(CharacterType::Shape);
constexpr int32_t kMorphType = int32_t(CharacterType::MorphShape);

bool isMovieClip(int32_t type)
{
    return type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Reserved97);
}

// What one node's own drawing covers in its space: a morph at its ratio, nothing for
// text, its edge bounds for the rest.
void ownContentBounds(SObject* node, SRECT* out)
{
    render::rectSetEmpty(out);
    switch (node->characterType) {
    case int32_t(CharacterType::EditText):
    case int32_t(CharacterType::TextLine):
    case int32_t(CharacterType::Text):
        return;
    case kMorphType:
        if (const SCharacter* const morph = node->character) {
            const int32_t t = node->attr().ratio;
            const SRECT& from = morph->edgeBounds;
            const SRECT& to = morph->area.morph.endEdgeBounds;
            *out = SRECT{render::fixedLerp(from.xmin, to.xmin, t), render::fixedLerp(from.xmax, to.xmax, t),
                         render::fixedLerp(from.ymin, to.ymin, t), render::fixedLerp(from.ymax, to.ymax, t)};
            return;
        }
        return;
    default:
        node->updateBounds(SObject::kEdgeBounds, out);
        return;
    }
}

void unite(const SRECT& rect, SRECT* out)
{
    render::rectUnion(*out, rect, out);
}

// The content the grid divides: a button's (or a clip acting as one) shown states, else
// the node's own drawing with each child's, each in its own space.
void contentBounds(SObject* node, SRECT* out)
{
    if (node->characterType == int32_t(CharacterType::Button) || (isMovieClip(node->characterType) && node->actsAsButton())) {
        node->getHitAreaBounds(out, SObject::kShownStates);
        return;
    }
    ownContentBounds(node, out);
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
        SRECT part;
        ownContentBounds(child, &part);
        unite(part, out);
    }
}

// Where the inner edges of an axis go: the margins keep their size in twips, unless the
// middle would vanish, when both shrink in proportion.
void destinationEdges(int32_t low, int32_t high, int32_t lowMargin, int32_t highMargin, int32_t edges[4])
{
    edges[0] = low;
    edges[1] = low + lowMargin;
    edges[2] = high - highMargin;
    edges[3] = high;
    if (int64_t(high) - highMargin >= int64_t(low) + lowMargin + 1)
        return;
    const double ratio = std::rint((double(high) - double(low)) * 65536.0 / (double(lowMargin) + double(highMargin) + 1));
    const int32_t r = render::sat_cast<int32_t>(ratio);
    edges[1] = low + render::fixedMul(lowMargin, r);
    edges[2] = high - render::fixedMul(highMargin, r);
}

} // namespace

bool Scale9Map::build(SObject* node, const SRECT& gridRect)
{
    grid = gridRect;
    if (int64_t(grid.xmax) < int64_t(grid.xmin) + 1 || int64_t(grid.ymax) < int64_t(grid.ymin) + 1)
        return false;
    // A turned or mirrored node keeps its drawing as it is.
    if (!render::matrixIsPositiveScale(node->matrix))
        return false;
    SRECT bounds;
    contentBounds(node, &bounds);
    if (render::rectIsEmpty(bounds))
        return false;
    // The node's own matrix (without rotation or skew) is where the content goes. A
    // cache renders it in the node's space, its matrix undone (`buildScale9Record`).
    MATRIX destination = node->matrix;
    if (render::matrixIsFloat(destination)) {
        destination._fp.b = 0;
        destination._fp.c = 0;
    } else {
        destination._fixed.b = 0;
        destination._fixed.c = 0;
    }
    // A node placed in 3-D has the identity for a matrix: its size is its 4 x 4
    // placement's scale, which the grid lays the content out at; the cache keeps the
    // content at its own size, so the layer keeps the scale's inverse to undo it there.
    if (coreplayer::Surface* const cache = node->attr().cacheSurface.get();
        cache && cache->transform3D && node->has3DMatrix()) {
        coreplayer::Surface3D& layer = *cache->transform3D;
        layer.ensureDecomposition();
        const double sx = layer.m_scaleX;
        const double sy = layer.m_scaleY;
        const bool usable = std::isfinite(sx) && std::isfinite(sy) && sx != 0 && sy != 0;
        layer.m_inverseScaleX = usable ? 1.0 / sx : 1.0;
        layer.m_inverseScaleY = usable ? 1.0 / sy : 1.0;
        // A mirrored layer keeps its drawing as a mirrored flat node does.
        if (usable && (sx < 0 || sy < 0))
            return false;
        render::matrixIdentity(&destination, render::MatrixForm::kFloat);
        render::matrixSetABCD(&destination, usable ? sx : 1, 0, 0, usable ? sy : 1, node->matrix.tx, node->matrix.ty);
    }
    const int32_t left = grid.xmin - bounds.xmin;
    const int32_t right = bounds.xmax - grid.xmax;
    const int32_t top = grid.ymin - bounds.ymin;
    const int32_t bottom = bounds.ymax - grid.ymax;
    if (left <= 0 || right <= 0 || top <= 0 || bottom <= 0)
        return false;

    render::SPOINT corner0;
    render::SPOINT corner3;
    render::matrixTransformPoint(destination, {bounds.xmin, bounds.ymin}, &corner0);
    render::matrixTransformPoint(destination, {bounds.xmax, bounds.ymax}, &corner3);
    int32_t columns[4];
    int32_t rows[4];
    destinationEdges(corner0.x, corner3.x, left, right, columns);
    destinationEdges(corner0.y, corner3.y, top, bottom, rows);
    const int32_t sourceColumns[4] = {bounds.xmin, grid.xmin, grid.xmax, bounds.xmax};
    const int32_t sourceRows[4] = {bounds.ymin, grid.ymin, grid.ymax, bounds.ymax};
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            const SRECT from{sourceColumns[column], sourceColumns[column + 1], sourceRows[row], sourceRows[row + 1]};
            const SRECT to{columns[column], columns[column + 1], rows[row], rows[row + 1]};
            render::matrixMapRectToRect(from, to, &zoneMatrix[row * 3 + column], render::MatrixForm::kFloat);
        }
    }
    return true;
}

const Scale9Map* SObject::scale9For(const TransformBlock& parentState, Scale9Map* out, const Scale9Map* parentRecord)
{
    // Only shapes draw through their parent's grid.
    const Scale9Map* const inherited = characterType == kShapeType || characterType == kMorphType ? parentRecord : nullptr;
    if (!render::rectIsEmpty(attr().scale9Grid)) {
        out->init(player(), parentState.matrix);
        return out->build(this, attr().scale9Grid) ? out : inherited;
    }
    if (!inherited)
        return nullptr;
    *out = *inherited;
    out->innerMatrix = detail::concat(matrix, inherited->innerMatrix);
    return out;
}

const Scale9Map* cacheScale9For(SObject* node, const TransformBlock& renderRecord, Scale9Map* out,
                                TransformBlock* scratch)
{
    if (render::rectIsEmpty(node->attr().scale9Grid))
        return nullptr;
    out->init(node->player(), renderRecord.matrix);
    if (!out->build(node, node->attr().scale9Grid))
        return nullptr;
    const coreplayer::Surface* const cache = node->attr().cacheSurface.get();
    const coreplayer::Surface3D* const layer = cache && node->has3DMatrix() ? cache->transform3D.get() : nullptr;
    if (!coreplayer::Surface::buildScale9Record(node, node->matrix, scratch, &renderRecord,
                                                layer ? layer->m_inverseScaleX : 1.0,
                                                layer ? layer->m_inverseScaleY : 1.0))
        return nullptr;
    out->outerMatrix = scratch->matrix;
    return out;
}

void SObject::readScalingGrid(const SCharacter* character, SRECT* out)
{
    render::rectSetEmpty(out);
    if (!character || !character->scalingGrid || character->scalingGridLength <= 0)
        return;
    SParser grid;
    grid.attach(character->scalingGrid, 0, character->scalingGridLength, size_t(character->scalingGridLength));
    grid.getRect(*out);
}

} // namespace vello
