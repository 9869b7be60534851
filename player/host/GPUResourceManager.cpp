#include "player/host/GPUResourceManager.h"

namespace vello {

void GPUResourceManager::registerResource(GPUResource& resource)
{
    resource.m_nextResource = m_firstResource;
    m_firstResource = &resource;
}

void GPUResourceManager::unregisterResource(GPUResource& resource)
{
    for (GPUResource** link = &m_firstResource; *link; link = &(*link)->m_nextResource) {
        if (*link == &resource) {
            *link = resource.m_nextResource;
            resource.m_nextResource = nullptr;
            return;
        }
    }
}

void GPUResourceManager::releaseAll()
{
    for (GPUResource* resource = m_firstResource; resource; resource = resource->m_nextResource)
        resource->releaseGLObjects();
}

bool GPUResourceManager::restoreAll()
{
    for (GPUResource* resource = m_firstResource; resource; resource = resource->m_nextResource) {
        if (!resource->restoreGLObjects())
            return false;
    }
    return true;
}

size_t GPUResourceManager::totalSize() const
{
    size_t total = 0;
    for (const GPUResource* resource = m_firstResource; resource; resource = resource->m_nextResource)
        total += resource->gpuByteSize();
    return total;
}

} // namespace vello
