// What the filter tests share: a player whose view makes plain canvases (the bitmap-data
// fixture), canvases filled from pixel lists or seeded random premultiplied pixels, and
// script values for the argument-list constructors (collected objects, left to the
// collector that the fixture ends).
#pragma once

#include "player/bitmaps/tests/BitmapDataFixture.h"

#include "player/bitmaps/FilterArguments.h"

#include <gtest/gtest.h>
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace vello::test {

class FilterTest : public BitmapDataTest {
protected:
    // A canvas of the test view, every pixel `fill`.
    std::unique_ptr<PlainCanvas> canvas(int32_t width, int32_t height, uint32_t fill = 0,
                                        int32_t format = render::kFormat32Alpha)
    {
        auto* made = static_cast<PlainCanvas*>(
            player().createBitmapCanvas(nullptr, width, height, format, SBitmapCore::kScratchCanvas));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                made->word(x, y) = fill;
        return std::unique_ptr<PlainCanvas>(made);
    }
    // Random premultiplied pixels, a quarter of them transparent.
    std::unique_ptr<PlainCanvas> randomCanvas(int32_t width, int32_t height, uint32_t seed)
    {
        auto made = canvas(width, height);
        std::mt19937 random(seed);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t a = random() % 4 == 0 ? 0 : random() % 256;
                const auto channel = [&] { return a == 0 ? 0u : uint32_t(random() % (a + 1)); };
                made->word(x, y) = a << 24 | channel() << 16 | channel() << 8 | channel();
            }
        }
        return made;
    }
    // `run` (answering the canvas it filtered into) on a pool whose three workers join
    // the caller, then on one band: the bytes agree.
    template <typename Run>
    void expectBandsMatchOneBand(Run run)
    {
        TestPool pool(4);
        player().pool = &pool.pool;
        auto banded = run();
        player().pool = nullptr;
        auto single = run();
        EXPECT_EQ(pixels(*banded), pixels(*single));
    }
    static std::vector<uint32_t> pixels(PlainCanvas& c)
    {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < c.height(); ++y)
            for (int32_t x = 0; x < c.width(); ++x)
                out.push_back(c.word(x, y));
        return out;
    }

    // Script values.
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(player(), value);
        return atom;
    }
    ScriptAtom integer(int32_t value)
    {
        ScriptAtom atom;
        atom.setInt(value, player());
        return atom;
    }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(player(), value, 10);
        return atom;
    }
    ScriptAtom boolean(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }
    // An older-engine array of the values.
    ScriptAtom array(const std::vector<ScriptAtom>& elements)
    {
        ScriptObject* made = player().newArray(int32_t(elements.size()));
        for (size_t i = 0; i < elements.size(); ++i) {
            ScriptAtom name;
            internIndexName(name, player(), int32_t(i));
            made->setMember(name, elements[i]);
        }
        ScriptAtom length;
        length.setInt(int32_t(elements.size()), player());
        made->setMember(player().scriptNames().names().m_nameLength, length);
        ScriptAtom atom;
        atom.setObject(made);
        return atom;
    }
    FilterArguments arguments(const std::vector<ScriptAtom>& values)
    {
        m_argumentLists.push_back(values);
        const std::vector<ScriptAtom>& kept = m_argumentLists.back();
        return FilterArguments{&player(), int32_t(kept.size()), kept.data()};
    }

private:
    std::vector<std::vector<ScriptAtom>> m_argumentLists;
};

} // namespace vello::test
