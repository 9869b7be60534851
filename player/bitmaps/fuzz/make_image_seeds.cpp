// The seed corpora of the PNG and GIF reader targets: files of every kind the tests read,
// written by the movie writer's encoders. `make_image_seeds DIR png|gif`.
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/PngEncoder.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string dir = argv[1];
    const std::string kind = argv[2];
    const swfgen::Image disc = swfgen::makePattern("disc", 13, 11, {200, 40, 30, 255}, {20, 90, 220, 128});
    const swfgen::Image checker = swfgen::makePattern("checker", 20, 17, {200, 40, 30, 255}, {20, 90, 220, 0});
    if (kind == "png") {
        const struct {
            const char* name;
            swfgen::PngColor color;
            int filter;
            bool interlace;
        } files[] = {
            {"gray", swfgen::PngColor::Gray, 0, false},          {"rgb", swfgen::PngColor::Rgb, 1, false},
            {"palette", swfgen::PngColor::Palette, 2, false},    {"grayalpha", swfgen::PngColor::GrayAlpha, 3, false},
            {"rgba", swfgen::PngColor::Rgba, 4, false},          {"adam7", swfgen::PngColor::Rgba, -1, true},
            {"adam7palette", swfgen::PngColor::Palette, -1, true},
        };
        for (const auto& file : files) {
            swfgen::PngOptions options;
            options.color = file.color;
            options.filter = file.filter;
            options.interlace = file.interlace;
            options.chunkBytes = 64;
            const swfgen::Image& image = file.color == swfgen::PngColor::Palette ? checker : disc;
            write(dir + "/" + file.name, swfgen::encodePng(image, options));
        }
        // Written last: it marks the corpus complete.
        write(dir + "/complete", swfgen::encodePng(disc, {}));
        return 0;
    }
    if (kind == "gif") {
        swfgen::GifOptions keyed;
        keyed.transparency = true;
        swfgen::GifOptions interlaced;
        interlaced.interlace = true;
        swfgen::GifOptions deferred;
        deferred.deferClear = true;
        swfgen::GifOptions placed;
        placed.screenWidth = 30;
        placed.screenHeight = 25;
        placed.left = 4;
        placed.top = 3;
        placed.background = 1;
        // A small image on a screen that would ask for a gigabyte: the player's size rule
        // refuses it before anything is made.
        swfgen::GifOptions forged;
        forged.screenWidth = 32767;
        forged.screenHeight = 32767;
        const swfgen::Image noise = swfgen::makePattern("noise", 64, 64, {0, 0, 0, 255}, {255, 0, 0, 255});
        write(dir + "/keyed", swfgen::encodeGif(checker, keyed));
        write(dir + "/interlaced", swfgen::encodeGif(disc, interlaced));
        write(dir + "/deferred", swfgen::encodeGif(noise, deferred));
        write(dir + "/placed", swfgen::encodeGif(checker, placed));
        write(dir + "/forged-screen", swfgen::encodeGif(checker, forged));
        const swfgen::Image swapped = swfgen::makePattern("checker", 20, 17, {20, 90, 220, 0}, {200, 40, 30, 255});
        write(dir + "/animated", swfgen::encodeGif(checker, keyed, {swapped}));
        write(dir + "/complete", swfgen::encodeGif(disc, {}));
        return 0;
    }
    return 2;
}
