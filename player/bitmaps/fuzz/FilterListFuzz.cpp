// Arbitrary bytes as a FILTERLIST: read into a list, which is copied (every filter
// cloned), compared with its copy, and destroyed. The reader never reads past the bytes,
// which lie in a block of exactly their size.
#include "player/bitmaps/SurfaceFilterList.h"
#include "player/bitmaps/fuzz/DecodeFuzz.h"

#include "player/core/SParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vello::fuzz::InputHeap heap;
    const std::unique_ptr<uint8_t[]> exact = vello::fuzz::exactCopy(data, size);
    vello::SParser parser;
    parser.attach(exact.get(), 0, int32_t(size), size);
    vello::SurfaceFilterList list;
    const int32_t end = vello::readFilterList(list, parser);
    if (end < 0 || size_t(end) > size)
        std::abort();
    vello::SurfaceFilterList copy(list);
    // Filters with a NaN setting differ from their clones; all others compare equal.
    (void)copy.isEqual(list);
    if (copy.count != list.count)
        std::abort();
    copy.clear();
    return 0;
}
