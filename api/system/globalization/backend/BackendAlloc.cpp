#include "api/system/globalization/backend/BackendAlloc.h"

#include "memory/SizeClassMalloc.h"

namespace globalization {

void* backendAlloc(size_t size)
{
    return Gelmo::SizeClassMalloc::allocGlobal(size);
}

void backendFree(void* block)
{
    Gelmo::SizeClassMalloc::freeGlobal(block);
}

} // namespace globalization
