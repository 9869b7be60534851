// STAND-INS for what other subsystems give the node services: the text engine of an
// edit-text node, the video decompressor, the rasteriser's edge accounting and the
// matrices a cache surface draws with. Each does the least its callers need and records
// what it was asked, until its subsystem replaces it.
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

// STAND-IN for classic text fields: the text engine of an edit-text node. The
// engine a container's attribute record holds heads the chain of its linked engines,
// each naming its node.
class RichEdit : public Gelmo::GCFinalizedObject {
public:
    RichEdit* editTextListHead() const { return linkedHead.value(); }

    void applyStyleSheet() { ++styleSheetApplications; }
    void refresh() { ++refreshes; }
    void updateDeviceMatrix() { ++deviceMatrixUpdates; }

    Gelmo::WriteBarrier<SObject> node;
    Gelmo::WriteBarrier<RichEdit> nextLinked;
    Gelmo::WriteBarrier<RichEdit> linkedHead;
    uint32_t styleSheetApplications = 0;
    uint32_t refreshes = 0;
    uint32_t deviceMatrixUpdates = 0;

    // ---- What the bounds use: the engine's bounds (twips) after its auto-size rule, the
    // notice that the node's bounds through a matrix were computed, and the byte the
    // bounds pass resets each time the node changed.
    SRECT applyAutoSize() { return bounds; }
    void boundsChanged() { ++boundsNotices; }
    SRECT bounds{};
    uint32_t boundsNotices = 0;
    uint8_t perFrame = 0;
    // Set while the hit test searches the children of the engine's field.
    uint8_t hitByPointer = 0;
};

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
