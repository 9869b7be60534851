// The page codec's decrypt path over arbitrary page images and keys: a page comes back
// either whole (its MAC held) or as page-size zero bytes, and a page that decrypted
// encrypts and decrypts again to the same payload.
#include "storage/sql/DbCodec.h"
#include "storage/sql/fuzz/DbCodecPageFuzz.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ovrik;
using namespace ovrik::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const int keyLength = fuzzKeyLength(data[1]);
    if (size < 2 + size_t(keyLength))
        return 0;
    const uint8_t* key = data + 2;
    const uint8_t* image = key + keyLength;
    const size_t imageSize = size - 2 - size_t(keyLength);

    const uint32_t pageSize = fuzzPageSize(mode);
    const uint32_t pageNumber = fuzzPageNumber(mode);
    DbCodec* codec = dbCodecNew();
    if (!codec)
        return 0;
    dbCodecKeySchedule(codec->writeKey, keyLength > 0 ? key : nullptr, keyLength);
    dbCodecCopyKey(codec->readKey, codec->writeKey);
    dbCodecSizeChanged(*codec, pageSize, fuzzReserve(mode));

    std::vector<uint8_t> page(pageSize, 0);
    std::memcpy(page.data(), image, std::min<size_t>(imageSize, pageSize));
    const std::vector<uint8_t> original = page;
    uint8_t* out = dbCodecPage(*codec, page.data(), pageNumber, DbCodecDecrypt);
    if (out != page.data())
        std::abort();
    const bool plain = codec->passThrough || !dbCodecHasRoom(pageSize, fuzzReserve(mode));
    const bool zero = std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; });
    if (plain && page != original)
        std::abort();
    if (!plain && !zero) {
        const uint32_t usable = codec->usableSize;
        const std::vector<uint8_t> decrypted = page;
        const uint8_t* again = dbCodecPage(*codec, page.data(), pageNumber, DbCodecEncryptForDatabase);
        if (!again)
            std::abort();
        std::vector<uint8_t> copy(again, again + pageSize);
        dbCodecPage(*codec, copy.data(), pageNumber, DbCodecDecrypt);
        if (std::memcmp(copy.data(), decrypted.data(), usable) != 0)
            std::abort();
    }
    dbCodecFree(codec);
    return 0;
}
