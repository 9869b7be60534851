// A filter's settings as the GPU filters read them (render/gpu/GPUDrawTypes.h): the
// player's filters copied into the renderer's player-free records, a displacement map's
// bitmap brought up to date and its largest displacements measured on the way.
#pragma once

#include "render/gpu/GPUDrawTypes.h"

namespace vello {

class SurfaceFilter;
class SurfaceFilterList;

// False for a kind the GPU has no filter of (the shader).
bool makeGpuFilterRecord(const SurfaceFilter& filter, render::GPUFilterRecord* out);

// The records of a whole list, linked in list order; empty when any filter has no GPU
// form, so that the list is drawn whole or not at all.
class GpuFilterChain {
public:
    explicit GpuFilterChain(const SurfaceFilterList& filters);
    GpuFilterChain(const GpuFilterChain&) = delete;
    GpuFilterChain& operator=(const GpuFilterChain&) = delete;

    bool empty() const { return list.first == nullptr; }

    std::vector<render::GPUFilterRecord> records;
    render::GPUFilterList list;
};

} // namespace vello
