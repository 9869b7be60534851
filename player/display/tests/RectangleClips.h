#pragma once

// Nodes for the cached-surface tests: script-drawn sprites of one filled rectangle each,
// and the cache settings that turn a node's surface on.

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"

#include "memory/GC.h"

#include <cmath>
#include <cstdint>

namespace vello::testclips {

inline int32_t tw(double pixels)
{
    return int32_t(std::lround(pixels * 20));
}

// A sprite of `sprite`'s character under `parent` (the root when null) at (x, y) pixels,
// drawing a rectangle of its own from (0, 0) to (w, h) pixels in `rgb` at `alpha` percent.
inline SObject* addRectangleClip(Gelmo::GC* gc, DisplayList* list, SCharacter* sprite, double x, double y, double w,
                                 double h, uint32_t rgb, SObject* parent, int32_t alpha)
{
    auto* node = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    node->setCharacter(sprite);
    render::matrixIdentity(&node->matrix, render::MatrixForm::kFloat);
    node->matrix.tx = tw(x);
    node->matrix.ty = tw(y);
    node->flags |= kNodeVisible;
    SObject* const up = parent ? parent : list->root.value();
    node->parent = up;
    node->nextSibling = up->firstChild.value();
    up->firstChild = node;
    node->setSubtreeDisplayList(list);
    node->setSurface(list->stageSurface);
    auto* data = new GraphicsData(node);
    node->setGraphicsData(data);
    data->beginFill(rgb, alpha, false);
    data->moveTo(0, 0, false);
    data->lineTo(tw(w), 0, true);
    data->lineTo(tw(w), tw(h), true);
    data->lineTo(0, tw(h), true);
    data->lineTo(0, 0, true);
    data->endFill();
    node->setModified(kNodeChanged);
    return node;
}

// The node's cache surface with `settings` added, marked new so the next pass takes it up.
inline coreplayer::Surface* cacheSurfaceOf(DisplayHost* player, SObject* node, uint32_t settings)
{
    coreplayer::Surface* const cache = DisplayList::ensureCacheSurface(player, node);
    cache->settings.flags |= settings;
    cache->newFlag = 1;
    node->setModified(kNodeChanged);
    return cache;
}

} // namespace vello::testclips
