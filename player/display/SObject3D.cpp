// Display nodes placed in 3-D: making a node 3-D, the rule that keeps 3-D chains closed,
// the projection that applies to a node and the 4 x 4 matrix from a node to eye space.
#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/Projection3D_p.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/display/Viewport3D.h"

#include <algorithm>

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
    getStageState(&chain.block());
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

} // namespace vello
