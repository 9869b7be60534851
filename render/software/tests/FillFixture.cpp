#include "FillFixture.h"

#include "tools/swfgen/Image.h"

namespace render::testing {

PlainBitmap sunBitmap()
{
    const swfgen::Rgba bright{255, 214, 64, 255};
    const swfgen::Rgba deep{240, 110, 16, 255};
    swfgen::Image rings = swfgen::makePattern("rings", 64, 64, bright, deep);
    swfgen::Image disc = swfgen::makePattern("disc", 64, 64, swfgen::Rgba{255, 255, 255, 255}, swfgen::Rgba{0, 0, 0, 0});
    std::vector<uint32_t> words(64 * 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const swfgen::Rgba& c = rings.at(x, y);
            uint32_t a = disc.at(x, y).alpha;
            auto pre = [a](uint32_t v) { return v * a / 255; };
            words[size_t(y * 64 + x)] = a << 24 | pre(c.red) << 16 | pre(c.green) << 8 | pre(c.blue);
        }
    }
    return PlainBitmap(64, 64, std::move(words), true);
}

} // namespace render::testing
