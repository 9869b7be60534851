#include "text/layout/GrowArray.h"

#include <cstring>

namespace cts {

namespace {

constexpr uint32_t kUnitGrowArray = 0x2B;

} // namespace

void growArrayInit(GrowArray* array, Allocator* allocator, ErrorCell* err, uint32_t elementSize)
{
    *array = GrowArray{};
    array->allocator = allocator;
    array->err = err;
    array->elementSize = elementSize;
}

void growArrayRelease(GrowArray* array)
{
    if (array->data)
        releaseBytes(array->allocator, array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
}

bool growArrayReserve(GrowArray* array, uint32_t capacity)
{
    if (capacity < array->count) {
        setError(array->err, errorCode(0x4C, kUnitGrowArray, kErrorRange));
        return false;
    }
    if (capacity <= array->capacity)
        return true;
    const uint64_t bytes = uint64_t(capacity) * array->elementSize;
    void* grown = bytes > UINT32_MAX ? nullptr : array->allocator->reallocate(array->allocator, array->data, size_t(bytes));
    if (!grown) {
        setError(array->err, errorCode(0x55, kUnitGrowArray, kErrorMemory));
        return false;
    }
    array->data = static_cast<uint8_t*>(grown);
    array->capacity = capacity;
    return true;
}

void* growArrayAppend(GrowArray* array)
{
    if (array->count == array->capacity && !growArrayReserve(array, array->capacity + array->growthStep))
        return nullptr;
    uint8_t* element = array->data + size_t(array->count) * array->elementSize;
    std::memset(element, 0, array->elementSize);
    ++array->count;
    return element;
}

void* growArrayAt(const GrowArray* array, uint32_t index)
{
    if (index >= array->count) {
        setError(array->err, errorCode(0x82, kUnitGrowArray, kErrorRange));
        return nullptr;
    }
    return array->data + size_t(index) * array->elementSize;
}

} // namespace cts
