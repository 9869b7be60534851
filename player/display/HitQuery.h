// The record a hit test carries down the tree besides the exact target: the nearest
// interactive node within a touch radius, so that a touch slightly beside a small target
// still finds it. A node that searches its subtree on its own starts a private query from
// its caller's and lets the caller adopt what it found, with itself as the candidate.
#pragma once

#include "player/display/Scale9Map.h"

#include <algorithm>
#include <cstdint>

namespace vello {

class ScriptObject;
class SObject;

// Receives the script object of every node a subtree hit test hits (the objects under
// a point).
class HitCollector {
public:
    virtual ~HitCollector() = default;
    virtual void add(ScriptObject* object) = 0;
};

struct HitQuery {
    // The query point in device units.
    int32_t x = 0;
    int32_t y = 0;
    // The search radius on each axis.
    int32_t toleranceX = 0;
    int32_t toleranceY = 0;
    // The stage rectangle: candidates outside it are ignored.
    SRECT limits;
    int32_t tolerance = 0;
    SObject* nearest = nullptr;
    int32_t nearestX = 0;
    int32_t nearestY = 0;
    int32_t nearestDistance = 0;

    void reset()
    {
        nearest = nullptr;
        tolerance = 0;
        nearestDistance = 0;
    }
    void init(const SPOINT& point, int32_t radiusX, int32_t radiusY, const SRECT& stage)
    {
        x = point.x;
        y = point.y;
        toleranceX = radiusX;
        toleranceY = radiusY;
        limits = stage;
        nearest = nullptr;
        tolerance = radiusX > radiusY ? radiusX : radiusY;
        nearestDistance = tolerance;
    }
    // A private query over the same point, radii and limits.
    void initFrom(const HitQuery& outer) { init({outer.x, outer.y}, outer.toleranceX, outer.toleranceY, outer.limits); }
    SPOINT point() const { return {x, y}; }
    // The shape candidate of `node` becomes the nearest when it is closer and on the stage.
    void offer(SObject* node, const NearestPoint& candidate)
    {
        if (nearestDistance <= 0 || candidate.minDistance >= nearestDistance)
            return;
        if (!render::rectPointIn(limits, {candidate.bestX, candidate.bestY}))
            return;
        nearest = node;
        nearestX = candidate.bestX;
        nearestY = candidate.bestY;
        nearestDistance = candidate.minDistance;
    }
    // What a private query found, recorded against `node` (the container on this level).
    void adopt(SObject* node, const HitQuery& inner)
    {
        if (!inner.nearest || inner.nearestDistance > nearestDistance)
            return;
        nearest = node;
        nearestX = inner.nearestX;
        nearestY = inner.nearestY;
        nearestDistance = inner.nearestDistance;
    }
};

} // namespace vello
