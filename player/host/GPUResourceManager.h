// The GPU resources whose GL objects go and come back with the GL state: each registers
// with the display context's manager, which releases and restores them all in order.
#pragma once

#include <cstddef>

namespace vello {

class GPUResource {
public:
    virtual ~GPUResource() = default;
    virtual void releaseGLObjects() = 0;
    // False when the objects could not be made again.
    virtual bool restoreGLObjects() = 0;
    virtual size_t gpuByteSize() const = 0;

private:
    friend class GPUResourceManager;
    GPUResource* m_nextResource = nullptr;
};

class GPUResourceManager {
public:
    // Not owned; a resource stays registered until it is unregistered.
    void registerResource(GPUResource& resource);
    void unregisterResource(GPUResource& resource);
    void releaseAll();
    // Stops at the first resource that fails.
    bool restoreAll();
    size_t totalSize() const;

private:
    GPUResource* m_firstResource = nullptr;
};

} // namespace vello
