// STAND-INS for what other subsystems give the node services: the video decompressor,
// the rasteriser's edge accounting and the matrices a cache surface draws with. Each does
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
}

namespace vello {

// STAND-IN for the video codecs: a decompressor shared by the nodes that show
// it, deleted when the last use goes.
class VideoDecompressor : public Counted {
public:
    // The nodes that show it.
    int32_t uses() const { return refCount(); }
    // The timeline sets whether the decoder plays its frames or holds the current one.
    void setPlaying(bool playing) { m_playing = playing; }
    bool playing() const { return m_playing; }

private:
    bool m_playing = true;
};

// STAND-IN for the rasteriser contexts' edge counts: receives the edge chain
// of each node, in the order given.
class EdgeAccounting {
public:
    virtual ~EdgeAccounting() = default;
    virtual void addEdges(const render::REdge* edges) = 0;
};

// STAND-INS for the cached surfaces: the matrices a cache surface keeps for drawing
// the node it caches. No surface has one.
inline const MATRIX* cacheDrawingMatrix(const coreplayer::Surface*)
{
    return nullptr;
}
inline const MATRIX* cacheOwnTransform(const coreplayer::Surface*)
{
    return nullptr;
}
inline const MATRIX* cacheFirstMatrix(const coreplayer::Surface*)
{
    return nullptr;
}
inline const MATRIX* cacheSecondMatrix(const coreplayer::Surface*)
{
    return nullptr;
}

} // namespace vello
