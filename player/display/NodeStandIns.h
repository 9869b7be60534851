// STAND-INS for what other subsystems give the node services: the rasteriser's edge
// accounting and the bounds walk's matrix of a cache surface. Each does
// the least its callers need and records what it was asked, until its subsystem
// replaces it.
#pragma once

#include "player/core/Counted.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace render {
struct REdge;
class IGPUTextureInterface;
}

namespace vello {

// STAND-IN for the rasteriser contexts' edge counts: receives the edge chain
// of each node, in the order given.
class EdgeAccounting {
public:
    virtual ~EdgeAccounting() = default;
    virtual void addEdges(const render::REdge* edges) = 0;
};

// STAND-IN for the cached surfaces' own matrix that the bounds walk takes from each
// ancestor drawn through one: none yet.
inline const MATRIX* cacheOwnTransform(const coreplayer::Surface*)
{
    return nullptr;
}

} // namespace vello
