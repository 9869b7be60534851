// Writes the seed corpus of shape_builder_fuzz: overlapping squares by either fill rule, a
// pentagram and a star of 41 crossing points, a stroked circle of curves with round caps
// and joins, a mitred rectangle, a clip mask, coordinates near the ends of the 32-bit
// range, and shapes that follow each other, begun over unfinished ones too.
#include "render/gpu/fuzz/ShapeCommands.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using render::fuzz::ShapeCommandWriter;
namespace command = render::fuzz;

void square(ShapeCommandWriter& w, int32_t x, int32_t y, int32_t size)
{
    w.moveTo(x, y);
    w.lineTo(x + size, y);
    w.lineTo(x + size, y + size);
    w.lineTo(x, y + size);
    w.lineTo(x, y);
}

void star(ShapeCommandWriter& w, int32_t points, int32_t step, double radius)
{
    for (int32_t k = 0; k <= points; ++k) {
        const double angle = 2 * std::numbers::pi * double(k * step % points) / points;
        const auto x = int32_t(std::lround(radius * std::cos(angle)));
        const auto y = int32_t(std::lround(radius * std::sin(angle)));
        if (k == 0)
            w.moveTo(x, y);
        else
            w.lineTo(x, y);
    }
}

void circle(ShapeCommandWriter& w, double radius)
{
    const double control = radius / std::cos(std::numbers::pi / 8);
    w.moveTo(int32_t(radius), 0);
    for (int32_t k = 1; k <= 8; ++k) {
        const double middle = std::numbers::pi / 4 * (k - 0.5);
        const double end = std::numbers::pi / 4 * k;
        w.curveTo(int32_t(std::lround(control * std::cos(middle))), int32_t(std::lround(control * std::sin(middle))),
                  int32_t(std::lround(radius * std::cos(end))), int32_t(std::lround(radius * std::sin(end))));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_shape_builder_seeds DIR\n");
        return 2;
    }
    std::vector<ShapeCommandWriter> seeds;
    for (uint8_t rule : {0, 1}) {
        ShapeCommandWriter& w = seeds.emplace_back(1, 0, 0, 0, 0);
        w.style(command::kFillStyle1, 1, rule);
        square(w, 0, 0, 4000);
        square(w, 2000, 2000, 4000);
    }
    for (uint8_t rule : {0, 1}) {
        ShapeCommandWriter& w = seeds.emplace_back(1, 0, 0, 0, 0);
        w.style(command::kFillStyle0, 1, rule);
        star(w, 5, 2, 3000);
        star(w, 41, 20, 5000);
    }
    {
        // Round caps and joins (stroke byte 0), 20 twips wide at level 1.
        ShapeCommandWriter& w = seeds.emplace_back(2, 1, 0, 0, 0x01);
        w.style(command::kFillStyle1, 2, 0);
        w.style(command::kLineStyle, 1);
        circle(w, 3000);
        w.lineTo(5000, 5000);
    }
    {
        // Miter joins, square caps, limit 2: stroke byte 0b0110'1010.
        ShapeCommandWriter& w = seeds.emplace_back(1, 1, 0, 0x6A, 0x45);
        w.style(command::kLineStyle, 1);
        w.style(command::kFillStyle0, 1, 1);
        square(w, -1000, -1000, 3000);
        w.moveTo(0, 5000);
        w.lineTo(3000, 5000);
        w.lineTo(0, 6000);
    }
    {
        ShapeCommandWriter& w = seeds.emplace_back(3, 2, command::kMaskMode | command::kRuleOverride, 0, 0);
        w.style(command::kFillStyle0, 3, 1);
        w.style(command::kLineStyle, 2);
        circle(w, 2000);
        w.style(command::kFillStyle1, 2, 1);
        square(w, 0, 0, 1500);
    }
    {
        ShapeCommandWriter& w = seeds.emplace_back(1, 1, command::kStreaming, 0, 0x10);
        w.style(command::kFillStyle1, 1, 0);
        w.style(command::kLineStyle, 1);
        square(w, (1 << 30) - 5000, (1 << 30) - 5000, 4000);
        square(w, -(1 << 30), -(1 << 30), 4000);
        w.moveTo(INT32_MIN, INT32_MIN);
        w.curveTo(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX);
        w.lineTo(INT32_MIN, INT32_MIN);
    }
    {
        ShapeCommandWriter& w = seeds.emplace_back(1, 1, 0, 0, 0);
        w.style(command::kFillStyle1, 1, 1);
        square(w, 0, 0, 100);
        w.nextShape(2, 1);
        w.style(command::kFillStyle0, 2, 0);
        w.style(command::kLineStyle, 1);
        circle(w, 500);
        w.nextShape(1, 0, false);
        w.style(command::kFillStyle1, 1, 0);
        star(w, 7, 3, 800);
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].bytes.data()), std::streamsize(seeds[i].bytes.size()));
    }
    std::ofstream(std::string(argv[1]) + "/done") << "";
    return 0;
}
