// What a sampling profiler hears from the memory manager: every block handed out and
// every block freed.
//
// A collector keeps at most one sampler (`GC::setSampler`) and tells it of its own
// blocks. The size-class allocator tells the sampler of the calling thread's collector,
// and only once a sampler has switched its reports on (`SizeClassMalloc::
// reportToSampler`), so that without one neither allocator pays more than a test it
// already makes. The virtual machine's sampler is the one implementation.
#pragma once

#include <cstddef>

namespace Gelmo {

class SamplerHooks {
public:
    // A block of `size` bytes at `item` was handed out.
    virtual void recordAllocation(const void* item, size_t size) = 0;
    // The block of `size` bytes at `item` is being freed; its memory is still there.
    virtual void recordDeallocation(const void* item, size_t size) = 0;

protected:
    ~SamplerHooks() = default;
};

} // namespace Gelmo
