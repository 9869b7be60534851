// Arbitrary bytes as a PNG file through the PNG reader: the header read of a loaded file,
// then the reader's header and decode into a fresh bitmap, whose pixels are sampled. Each
// input is read twice, as it is and with every chunk's CRC mended, so that mutations
// inside chunks reach the decoder rather than stopping at the CRC check.
#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/PNGReader.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/bitmaps/fuzz/DecodeFuzz.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace {

void readPng(const uint8_t* file, int32_t length)
{
    vello::LoadedImageHeader header;
    vello::readLoadedImageHeader(nullptr, file, length, &header);
    vello::SBitmapCore bitmap;
    vello::PNGReader reader;
    reader.init(file, length, &bitmap, nullptr);
    // Image data cut short keeps what it inflated: sampled either way.
    if (reader.readHeader()) {
        reader.decode();
        vello::fuzz::sampleBitmap(bitmap);
    }
}

// Every whole chunk after the signature gets the CRC of its type and data.
void mendCrcs(uint8_t* file, size_t size)
{
    for (size_t at = 8; at + 12 <= size;) {
        const uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8
                                | file[at + 3];
        if (length > size - at - 12)
            return;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, file + at + 4, static_cast<uInt>(length + 4)));
        for (int i = 0; i < 4; ++i)
            file[at + 8 + length + size_t(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto file = vello::fuzz::exactCopy(data, size);
    const vello::fuzz::InputHeap heap;
    readPng(file.get(), static_cast<int32_t>(size));
    mendCrcs(file.get(), size);
    readPng(file.get(), static_cast<int32_t>(size));
    return 0;
}
