// The engine's growable array of fixed-size elements, used by the CFF reader, the
// charstring interpreter's stem lists and the outline sinks. It grows by ten elements
// at a time through its allocator's `reallocate`; a failure is recorded in its cell and
// leaves the array as it was.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"

#include <cstdint>

namespace cts {

struct GrowArray {
    Allocator* allocator = nullptr;
    ErrorCell* err = nullptr;
    uint32_t elementSize = 0;
    uint32_t capacity = 0;
    uint32_t growthStep = 10;
    uint32_t count = 0;
    uint8_t* data = nullptr;
};

void growArrayInit(GrowArray* array, Allocator* allocator, ErrorCell* err, uint32_t elementSize);
// Frees the elements; the array is empty and usable again.
void growArrayRelease(GrowArray* array);
// Capacity for at least `capacity` elements; one below the count is refused.
bool growArrayReserve(GrowArray* array, uint32_t capacity);
// A new zeroed element at the end, or null.
void* growArrayAppend(GrowArray* array);
// Element `index`, or null when it is not below the count.
void* growArrayAt(const GrowArray* array, uint32_t index);

inline void growArrayClear(GrowArray* array)
{
    array->count = 0;
}

} // namespace cts
