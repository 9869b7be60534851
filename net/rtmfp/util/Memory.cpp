#include "net/rtmfp/util/Memory.h"

#include "memory/SizeClassMalloc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace RTMFPUtil {

void* rtmfpMalloc(size_t size)
{
    return Gelmo::SizeClassMalloc::allocGlobal(size ? size : 1);
}

void* rtmfpCalloc(size_t count, size_t size)
{
    if (size && count > SIZE_MAX / size)
        return nullptr;
    const size_t bytes = count * size;
    void* block = rtmfpMalloc(bytes);
    if (block)
        std::memset(block, 0, bytes ? bytes : 1);
    return block;
}

void* rtmfpRealloc(void* block, size_t size)
{
    void* grown = rtmfpMalloc(size);
    if (!block || !grown)
        return grown;
    const size_t oldSize = Gelmo::SizeClassMalloc::global()->size(block);
    std::memcpy(grown, block, std::min(oldSize, size ? size : 1));
    rtmfpFree(block);
    return grown;
}

void rtmfpFree(void* block)
{
    Gelmo::SizeClassMalloc::freeGlobal(block);
}

} // namespace RTMFPUtil
