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
class IGPUTextureInterface;
}

namespace vello {

// STAND-IN for the video codecs: a decompressor shared by the nodes that show
// it, deleted when the last use goes.
class VideoDecompressor : public Counted {
public:
    // Where its frames come from when they are not decoded here: its readiness, and the
    // ready byte of its current frame record (none when `hasCurrentFrame` is clear).
    struct FrameSource {
        bool ready = false;
        bool hasCurrentFrame = false;
        bool currentFrameReady = false;
    };
    // The current frame as the GPU path draws it: a texture whose `width` x `height`
    // pixels are the image.
    struct GpuFrame {
        render::IGPUTextureInterface* texture = nullptr;
        int32_t width = 0;
        int32_t height = 0;
    };

    // The nodes that show it.
    int32_t uses() const { return refCount(); }
    // The timeline sets whether the decoder plays its frames or holds the current one.
    void setPlaying(bool playing) { m_playing = playing; }
    bool playing() const { return m_playing; }

    // The two steps of the software presentation, counted.
    void presentFirst() { ++firstPresentations; }
    void presentSecond() { ++secondPresentations; }

    // What the codecs will set: a hardware decoder that shows the frame itself, a frame
    // source (null: none), the frame for the GPU path (no texture: none).
    bool hardwarePresents = false;
    FrameSource* frameSource = nullptr;
    GpuFrame gpuFrame;
    int32_t firstPresentations = 0;
    int32_t secondPresentations = 0;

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
