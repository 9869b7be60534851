// The fuzz target's seed corpus: bitmaps of every JPEG and lossless tag kind, and PNG and
// GIF data under each JPEG tag, each as the target's selector byte followed by the tag
// body.
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/LosslessEncoder.h"
#include "tools/swfgen/PngEncoder.h"
#include "tools/swfgen/Tags.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The target's selector of each tag code.
uint8_t selector(uint16_t code)
{
    const uint16_t codes[] = {20, 21, 35, 36, 90};
    for (uint8_t i = 0; i < 5; ++i)
        if (codes[i] == code)
            return i;
    return 0;
}

void write(const std::string& path, const swfgen::Tag& tag)
{
    std::ofstream out(path, std::ios::binary);
    const char first = static_cast<char>(selector(tag.code));
    out.write(&first, 1);
    out.write(reinterpret_cast<const char*>(tag.body.data()), std::streamsize(tag.body.size()));
}

void writeLossless(const std::string& path, const swfgen::Image& image, swfgen::LosslessFormat format, bool alpha)
{
    const swfgen::LosslessBitmap bitmap = swfgen::encodeLossless(image, format, alpha);
    write(path, swfgen::tags::defineBitsLossless(1, bitmap.format, bitmap.width, bitmap.height, bitmap.colorTableSize,
                                                 bitmap.zlibData, alpha));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    const swfgen::Image disc = swfgen::makePattern("disc", 12, 10, {200, 40, 30, 255}, {20, 90, 220, 128});
    const swfgen::Image solid = swfgen::makePattern("solid", 5, 3, {10, 200, 30, 255}, {10, 200, 30, 255});
    const std::vector<uint8_t> baseline = swfgen::encodeJpeg(disc, {});
    const std::vector<uint8_t> progressive = swfgen::encodeJpeg(disc, {70, true});
    const std::vector<uint8_t> alpha = swfgen::compressedAlpha(disc);
    write(dir + "/jpeg2", swfgen::tags::defineBitsJPEG2(1, baseline));
    write(dir + "/jpeg2progressive", swfgen::tags::defineBitsJPEG2(1, progressive));
    write(dir + "/jpeg3", swfgen::tags::defineBitsJPEG3(1, baseline, alpha));
    write(dir + "/jpeg4", swfgen::tags::defineBitsJPEG4(1, baseline, 0x0100, alpha));
    swfgen::PngOptions interlaced;
    interlaced.interlace = true;
    const std::vector<uint8_t> png = swfgen::encodePng(disc, interlaced);
    swfgen::GifOptions keyed;
    keyed.transparency = true;
    const std::vector<uint8_t> gif = swfgen::encodeGif(disc, keyed);
    write(dir + "/png2", swfgen::tags::defineBitsJPEG2(1, png));
    write(dir + "/png3", swfgen::tags::defineBitsJPEG3(1, png, alpha));
    write(dir + "/gif2", swfgen::tags::defineBitsJPEG2(1, gif));
    write(dir + "/gif4", swfgen::tags::defineBitsJPEG4(1, gif, 0x0100, alpha));
    writeLossless(dir + "/mapped", solid, swfgen::LosslessFormat::ColorMapped8, false);
    writeLossless(dir + "/mappedalpha", solid, swfgen::LosslessFormat::ColorMapped8, true);
    writeLossless(dir + "/rgb15", disc, swfgen::LosslessFormat::Rgb15, false);
    writeLossless(dir + "/lossless32alpha", disc, swfgen::LosslessFormat::Argb32, true);
    // Written last: it marks the corpus complete.
    writeLossless(dir + "/lossless32", disc, swfgen::LosslessFormat::Argb32, false);
    return 0;
}
