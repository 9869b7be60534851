// Arbitrary bytes as a signed-library cache's record and size file, through the readers
// as the cache bounds them, and a record read back after it is written again.
#include "net/http/security/SignedLibraryCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using vello::SignedLibraryCache;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view record = bytes.substr(0, SignedLibraryCache::kRecordBound);
    const SignedLibraryCache::Record read = SignedLibraryCache::parseRecord(record);
    const SignedLibraryCache::Record again = SignedLibraryCache::parseRecord(SignedLibraryCache::formatRecord(read));
    if (again.shared != read.shared || again.useCount != read.useCount)
        std::abort();
    SignedLibraryCache::parseSize(bytes.substr(0, SignedLibraryCache::kSizeReadBound));
    SignedLibraryCache::parseSize(bytes.substr(0, SignedLibraryCache::kSizeUpdateBound));
    return 0;
}
