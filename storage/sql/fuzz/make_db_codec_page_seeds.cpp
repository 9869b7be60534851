// Writes the seed corpus of db_codec_page_fuzz into the folder given: pages our codec
// encrypted (pages 1 and 2, each page size, reserves 32 and 48, short and long keys), a
// page without a key and a page of a file without room, in the target's layout.
#include "storage/sql/DbCodec.h"
#include "storage/sql/fuzz/DbCodecPageFuzz.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace ovrik;
using namespace ovrik::fuzz;

namespace {

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* const file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

std::vector<uint8_t> seed(uint8_t mode, const std::string& key)
{
    const uint32_t pageSize = fuzzPageSize(mode);
    std::vector<uint8_t> page(pageSize);
    for (uint32_t i = 0; i < pageSize; ++i)
        page[i] = uint8_t(i * 13 + mode);
    DbCodec* codec = dbCodecNew();
    dbCodecKeySchedule(codec->writeKey, reinterpret_cast<const uint8_t*>(key.data()), int(key.size()));
    dbCodecCopyKey(codec->readKey, codec->writeKey);
    dbCodecSizeChanged(*codec, pageSize, fuzzReserve(mode));
    const uint8_t* image = dbCodecPage(*codec, page.data(), fuzzPageNumber(mode), DbCodecEncryptForDatabase);
    std::vector<uint8_t> bytes{mode, uint8_t(key.size())};
    bytes.insert(bytes.end(), key.begin(), key.end());
    if (image)
        bytes.insert(bytes.end(), image, image + pageSize);
    dbCodecFree(codec);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    const std::string keys[] = {"k3y", "a sixteen byte k", "a key of more than sixteen bytes"};
    int written = 0;
    for (uint8_t mode = 0; mode < 32; ++mode) {
        const std::string& key = keys[mode % 3].substr(0, 31);
        write(folder + "/page-" + std::to_string(written++), seed(mode, key));
    }
    write(folder + "/no-key", seed(0, ""));
    write(folder + "/stamp", seed(5, "stamp"));
    return 0;
}
