// Arbitrary bytes as a GIF file through the GIF reader: the header read of a loaded file,
// then the reader's header and first image into a fresh bitmap, whose pixels are sampled.
#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/GIFReader.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/bitmaps/fuzz/DecodeFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto file = vello::fuzz::exactCopy(data, size);
    const auto length = static_cast<int32_t>(size);
    const vello::fuzz::InputHeap heap;
    vello::LoadedImageHeader header;
    vello::readLoadedImageHeader(nullptr, file.get(), length, &header);
    vello::SBitmapCore bitmap;
    vello::GIFReader reader;
    reader.init(file.get(), length, &bitmap, nullptr);
    // A stream cut short keeps what it decoded: sampled either way.
    if (reader.readHeader()) {
        reader.readImage();
        vello::fuzz::sampleBitmap(bitmap);
    }
    return 0;
}
