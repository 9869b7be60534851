// Display nodes placed in 3-D: making a node 3-D, the rule that keeps 3-D chains closed,
// the projection that applies to a node and the 4 x 4 matrix from a node to eye space.
#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/Projection3D_p.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/display/Viewport3D.h"

#include "render/software/Projection.h"

#include <algorithm>
#include <cmath>

namespace vello {

using coreplayer::Surface;
using coreplayer::Surface3D;
using detail::concat;

namespace {

constexpr int32_t kTwips = 20;
constexpr int32_t kDefaultScale = 4;
constexpr int32_t kDefaultAreaTwips = 10000;
constexpr double kDefaultFieldOfViewDegrees = 55;
constexpr int32_t kLoadedRootType = int32_t(CharacterType::Reserved98);

// Visits `node`'s subtree with `ancestor` the nearest 3-D node above it; answers whether
// the subtree holds a 3-D node.
bool close3DChains(SObject* node, SObject* ancestor)
{
    const bool own = node->has3DMatrix();
    SObject* const handed = own ? node : ancestor;
    bool below = false;
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        below = close3DChains(child, handed) || below;
    if (!own && ancestor && below) {
        node->makeSurface3D();
        return true;
    }
    return own || below;
}

} // namespace

bool holdsDefaultProjection(const SObject* node)
{
    if (node->characterType == kLoadedRootType)
        return true;
    const DisplayList* const list = node->getDisplayList();
    return list && list->root.value() == node;
}

void placeViewport(SObject* node, Viewport3D* viewport, const MATRIX& full)
{
    const DisplayList* const list = node->getDisplayList();
    const int32_t scale = list ? std::max(list->rasterScale(), 1) : kDefaultScale;
    viewport->m_scale = float(scale);
    MATRIX placement;
    if (holdsDefaultProjection(node)) {
        render::matrixIdentity(&placement, render::MatrixForm::kFloat);
        render::matrixSetABCD(&placement, double(scale) / kTwips, 0, 0, double(scale) / kTwips, 0, 0);
    } else {
        MATRIX toStage;
        node->stagePixelMatrix(&toStage);
        MATRIX inverse;
        if (!render::matrixInvert(toStage, &inverse, render::MatrixForm::kFloat))
            render::matrixIdentity(&inverse, render::MatrixForm::kFloat);
        placement = concat(full, inverse);
        if (const Surface* const cache = node->attr().cacheSurface) {
            placement.tx -= cache->scrollMatrix.tx;
            placement.ty -= cache->scrollMatrix.ty;
        }
    }
    render::SPOINT centre;
    render::matrixTransformPoint(placement,
                                 render::SPOINT{render::sat_cast<int32_t>(viewport->m_centreX * kTwips),
                                                render::sat_cast<int32_t>(viewport->m_centreY * kTwips)},
                                 &centre);
    viewport->m_scaledCentreX = float(centre.x);
    viewport->m_scaledCentreY = float(centre.y);
    viewport->m_valid = false;
}

bool SObject::has3DMatrix() const
{
    const coreplayer::Surface* const cache = attr().cacheSurface;
    return cache && cache->transform3D && (cache->settings.flags & Surface::kWantsSurface);
}

SObject* SObject::nearest3DAncestor() const
{
    for (SObject* up = parent.value(); up; up = up->parent.value())
        if (up->has3DMatrix())
            return up;
    return nullptr;
}

void SObject::makeSurface3D()
{
    if (has3DMatrix())
        return;
    DisplayHost* const owner = player();
    Surface* const cache = DisplayList::ensureCacheSurface(owner, this);
    if (!cache->transform3D)
        cache->transform3D = std::make_unique<Surface3D>(cache);
    if (DisplayList* const list = getDisplayList())
        list->threeD = 1;
    if (owner)
        owner->render().m_hasCachedSurfaces = true;
    cache->settings.flags |= Surface::kThreeD | Surface::kFiltersPresent;
    setModified(kNodeChanged);
    cache->newFlag = 1;
    Surface3D& record = *cache->transform3D;
    render::matrix4x4SetFrom2DUnitZ(&record.m_matrix, matrix);
    record.m_decompositionValid = false;
    MATRIX identity;
    render::matrixIdentity(&identity, render::matrixFormFor(owner && owner->useSwf8Features()));
    setMatrix(identity);
}

void SObject::propagate3D(SObject* stop)
{
    close3DChains(this, stop);
    if (!has3DMatrix() || !stop)
        return;
    for (SObject* up = parent.value(); up && up != stop; up = up->parent.value())
        if (!up->has3DMatrix())
            up->makeSurface3D();
}

coreplayer::Surface* SObject::childTargetSurface(const SObject* child) const
{
    const Surface* const cache = attr().cacheSurface;
    if (child->has3DMatrix() && has3DMatrix() && cache->transform3D->m_projectionMode == Surface3D::kProjected
        && surface)
        return surface;
    return drawSurface();
}

void SObject::stagePixelMatrix(MATRIX* out) const
{
    const DisplayList* const list = getDisplayList();
    render::matrixIdentity(out, render::MatrixForm::kFloat);
    if (!list)
        return;
    MATRIX stage;
    list->stageTransform(&stage);
    const int32_t level = std::max(list->rasterScale(), 1);
    render::matrixSetABCD(out, render::matrixGetA(stage) * kTwips, render::matrixGetB(stage) * kTwips,
                          render::matrixGetC(stage) * kTwips, render::matrixGetD(stage) * kTwips, 0, 0);
    out->tx = render::sat_cast<int32_t>(double(stage.tx) * level);
    out->ty = render::sat_cast<int32_t>(double(stage.ty) * level);
}

Viewport3D* SObject::ownViewport() const
{
    return dynamic_cast<Viewport3D*>(attr().perspectiveProjection.get());
}

Viewport3D* SObject::findViewport()
{
    SObject* node = this;
    for (;;) {
        if (Viewport3D* const own = node->ownViewport())
            return own;
        if (holdsDefaultProjection(node))
            return node->createDefaultViewport();
        SObject* const up = node->parent.value();
        if (!up)
            return nullptr;
        node = up;
    }
}

Viewport3D* SObject::createDefaultViewport()
{
    const Surface* const target = drawSurface();
    const int32_t scale = target ? std::max(target->scaleLevel, 1) : kDefaultScale;
    const DisplayList* const list = getDisplayList();
    SRECT area{0, kDefaultAreaTwips, 0, kDefaultAreaTwips};
    if (list && list->stageWidth > 0 && list->stageHeight > 0)
        area = SRECT{0, list->stageWidth * kTwips, 0, list->stageHeight * kTwips};
    MATRIX placement;
    stagePixelMatrix(&placement);
    auto* viewport = new Viewport3D();
    viewport->init(kDefaultFieldOfViewDegrees, placement, float(scale), area);
    viewport->update(area.xmax - area.xmin, area.ymax - area.ymin, float(scale), placement);
    setPerspectiveProjection(viewport);
    return viewport;
}

bool SObject::build3DMatrix(render::Matrix4x4* out, const render::SPOINT* point, Viewport3D* viewport)
{
    if (has3DMatrix()) {
        SObject* const up = parent.value();
        if (!up || !up->build3DMatrix(out, point, viewport))
            return false;
        const Surface* const cache = attr().cacheSurface;
        render::matrix4x4Prepend(out, cache->transform3D->m_matrix);
        if (point && wantsCacheSurface())
            return render::rectPointIn(cache->contentBounds, *point);
        return true;
    }
    const Surface* const target = drawSurface();
    const int32_t s = target ? std::max(target->scaleLevel, 1) : kDefaultScale;
    const float f = float(s) / kTwips;
    ScopedTransformBlock chain;
    // The list's root has no parent: it stands under the list's own transform.
    if (!getStageState(&chain.block()))
        if (const DisplayList* const list = getDisplayList())
            chain->matrix = list->baseTransform.matrix;
    MATRIX m = concat(matrix, chain->matrix);
    const Surface* const cache = attr().cacheSurface;
    if (cache && (cache->settings.flags & Surface::kScrollRect)) {
        MATRIX linear = m;
        linear.tx = linear.ty = 0;
        render::SPOINT origin;
        render::matrixTransformPoint(linear, render::SPOINT{cache->settings.scrollX, cache->settings.scrollY}, &origin);
        m.tx -= detail::floorTo(origin.x, s);
        m.ty -= detail::floorTo(origin.y, s);
    }
    if (!viewport) {
        render::matrix4x4SetFrom2D(out, m, f);
        return true;
    }
    MATRIX toStage;
    stagePixelMatrix(&toStage);
    MATRIX inverse;
    if (!render::matrixInvert(toStage, &inverse, render::MatrixForm::kFloat))
        render::matrixIdentity(&inverse, render::MatrixForm::kFloat);
    render::matrix4x4SetFrom2D(out, concat(m, inverse), f);
    render::matrix4x4Translation(out, -viewport->m_scaledCentreX, -viewport->m_scaledCentreY, viewport->m_focalLength,
                                 false);
    return true;
}

bool SObject::local3DToGlobal(render::Matrix4x4* out, const render::SPOINT* point, Viewport3D* viewport)
{
    *out = render::matrix4x4Identity();
    if (parent.value())
        return build3DMatrix(out, point, viewport);
    if (!has3DMatrix())
        return false;
    *out = attr().cacheSurface->transform3D->m_matrix;
    const Surface* const target = drawSurface();
    const float f = float(target ? std::max(target->scaleLevel, 1) : kDefaultScale) / kTwips;
    render::Matrix4x4 scale;
    render::matrix4x4Scaling(&scale, f, f, f, true);
    render::matrix4x4Append(out, scale);
    return true;
}

namespace {

// The node's own bounds and its flat descendants' under `m` into `local`; each 3-D
// descendant adds its own projected bounds into `global`.
void collectFlat(SObject* node, const MATRIX& m, SRECT* local, SRECT* global)
{
    SRECT own;
    node->updateBounds(SObject::kStrokeBounds, &own);
    if (!render::rectIsEmpty(own)) {
        SRECT mapped;
        render::matrixTransformRect(m, own, &mapped);
        render::rectUnion(*local, mapped, local);
    }
    MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFloat);
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
        if (child->has3DMatrix())
            child->subtreeBounds3D(identity, global);
        else
            collectFlat(child, concat(child->matrix, m), local, global);
    }
}

} // namespace

void SObject::subtreeBounds3D(const MATRIX& m, SRECT* out)
{
    Viewport3D* const viewport = has3DMatrix() ? findViewport() : nullptr;
    if (!viewport) {
        const MATRIX q = concat(matrix, m);
        SRECT own;
        updateBounds(kStrokeBounds, &own);
        if (!render::rectIsEmpty(own)) {
            SRECT mapped;
            render::matrixTransformRect(q, own, &mapped);
            render::rectUnion(*out, mapped, out);
        }
        for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
            child->subtreeBounds3D(q, out);
        return;
    }
    MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFloat);
    SRECT local;
    render::rectSetEmpty(&local);
    collectFlat(this, identity, &local, out);
    render::Matrix4x4 toEye;
    if (render::rectIsEmpty(local) || !local3DToGlobal(&toEye, nullptr, viewport))
        return;
    // A projection not placed by a bounds pass yet is placed for the list's stage now.
    if (!viewport->m_valid) {
        const DisplayList* const list = getDisplayList();
        MATRIX toStage;
        stagePixelMatrix(&toStage);
        const bool staged = list && list->stageWidth > 0 && list->stageHeight > 0;
        viewport->update(staged ? list->stageWidth * kTwips : kDefaultAreaTwips,
                         staged ? list->stageHeight * kTwips : kDefaultAreaTwips, viewport->m_scale, toStage);
    }
    render::ViewProjection view;
    view.projection = viewport->m_projection;
    view.pixelSize = viewport->m_scale;
    view.focalLength = viewport->m_focalLength;
    SRECT projected;
    if (!render::projectedBounds(view, toEye, local, &projected, nullptr, 0, 0))
        return;
    const auto scale = int32_t(std::max(viewport->m_scale, 1.0f));
    const SRECT pixels{projected.xmin / scale, projected.xmax / scale, projected.ymin / scale, projected.ymax / scale};
    MATRIX stage;
    MATRIX inverse;
    const DisplayList* const list = getDisplayList();
    if (list)
        list->stageTransform(&stage);
    if (!list || !render::matrixInvert(stage, &inverse, render::MatrixForm::kFloat))
        render::matrixSetABCD(&inverse, kTwips, 0, 0, kTwips, 0, 0);
    SRECT onStage;
    render::matrixTransformRect(inverse, pixels, &onStage);
    render::rectUnion(*out, onStage, out);
}

void SObject::invalidate3DArea(const SRECT& rect)
{
    SRECT area = rect;
    const DisplayList* const list = getDisplayList();
    const SObject* const top = list ? list->root.value() : nullptr;
    for (SObject* node = list ? parent.value() : nullptr; node && node != top; node = node->parent.value()) {
        const Surface* const cache = node->attr().cacheSurface;
        if (node->has3DMatrix()) {
            // The plane of the nearest 3-D ancestor decides: the rectangle as given, not
            // as the caches below moved it.
            const int32_t level = std::max(cache->scaleLevel, 1);
            SRECT box;
            render::rectSetEmpty(&box);
            for (int32_t k = 0; k < 4; ++k) {
                render::SPOINT corner;
                render::rectGetCorner(rect, k, &corner);
                corner = {corner.x / level, corner.y / level};
                render::rectUnionPoint(node->player()->displayObjectSeams()->globalToLocal3D(node, corner), &box);
            }
            const auto scaled = [level](int32_t edge, int32_t offset) { return level * (edge + offset) / 20; };
            area = SRECT{scaled(box.xmin, cache->offset3D.x), scaled(box.xmax, cache->offset3D.x),
                         scaled(box.ymin, cache->offset3D.y), scaled(box.ymax, cache->offset3D.y)};
            break;
        }
        if (cache && cache->active)
            render::rectOffset(-cache->cacheOriginX, -cache->cacheOriginY, &area);
    }
    if (Surface* surface = getSurface())
        surface->invalidateRect(area, true);
    setModified(1);
}

namespace {

// The local point (x, y, 0) that `h` (local twips to raster units before the division by
// w) shows at the raster point (px, py): false when the plane is seen edge on or the
// point lies behind the eye.
bool pointOnPlane(const render::Matrix4x4& h, double px, double py, double* x, double* y)
{
    // Local twips (x, y, 0) show at (X / W, Y / W): two linear equations.
    const double a = h.m[0] - px * h.m[3];
    const double b = h.m[4] - px * h.m[7];
    const double c = h.m[1] - py * h.m[3];
    const double d = h.m[5] - py * h.m[7];
    const double e = px * h.m[15] - h.m[12];
    const double f = py * h.m[15] - h.m[13];
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12)
        return false;
    *x = (e * d - b * f) / det;
    *y = (a * f - e * c) / det;
    return h.m[3] * *x + h.m[7] * *y + h.m[15] > 0;
}

} // namespace

bool SObject::stageToPlane(const render::SPOINT& point, render::SPOINT* out)
{
    if (!has3DMatrix())
        return false;
    Viewport3D* const viewport = findViewport();
    render::Matrix4x4 h;
    if (!viewport || !local3DToGlobal(&h, nullptr, viewport))
        return false;
    render::matrix4x4Append(&h, viewport->m_projection);
    // Stage twips to the projection's pixels (`m_scale` units a pixel), then to the
    // display's raster.
    MATRIX toRaster;
    stagePixelMatrix(&toRaster);
    const double sx = double(point.x) * viewport->m_scale / kTwips;
    const double sy = double(point.y) * viewport->m_scale / kTwips;
    const double rx = render::matrixGetA(toRaster) * sx + render::matrixGetC(toRaster) * sy + toRaster.tx;
    const double ry = render::matrixGetB(toRaster) * sx + render::matrixGetD(toRaster) * sy + toRaster.ty;
    double x, y;
    if (!pointOnPlane(h, rx, ry, &x, &y))
        return false;
    *out = {render::sat_cast<int32_t>(std::lrint(x)), render::sat_cast<int32_t>(std::lrint(y))};
    return true;
}

bool SObject::map3DHitPoint(const render::SPOINT& point, MATRIX* matrix, render::SPOINT* out) const
{
    const Surface* const cache = attr().cacheSurface;
    const Surface3D& record = *cache->transform3D;
    const Viewport3D* const viewport = record.m_viewport;
    if (!viewport)
        return true;
    if (!render::rectPointIn(record.m_projectedUnion, point))
        return false;
    render::Matrix4x4 h = record.m_globalMatrix;
    render::matrix4x4Append(&h, viewport->m_projection);
    double x, y;
    if (!pointOnPlane(h, point.x, point.y, &x, &y))
        return false;
    // The space the cache is rendered in, where the subtree's drawings were built.
    *matrix = cache->renderMatrix;
    render::matrixTransformPoint(*matrix,
                                 render::SPOINT{render::sat_cast<int32_t>(std::lrint(x)),
                                                render::sat_cast<int32_t>(std::lrint(y))},
                                 out);
    return true;
}

} // namespace vello
