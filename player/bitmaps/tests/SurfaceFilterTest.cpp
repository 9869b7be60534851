// The filter framework: the pass-spread factor, the kinds' types and class names, clones
// and equality across kinds, and the band split of a run over the worker pool.
#include "player/bitmaps/tests/FilterTestSupport.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/bitmaps/FilterRecordKinds.h"
#include "player/bitmaps/SurfaceFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>

namespace vello {
namespace {

TEST(PassSpreadFactorTest, TableUpToTenThenHalfThePasses)
{
    const float table[] = {0.0f, 1.0f, 2.1f, 2.7f, 3.1f, 3.5f, 3.8f, 4.0f, 4.2f, 4.4f, 4.6f};
    for (int32_t n = 0; n <= 10; ++n)
        EXPECT_EQ(passSpreadFactor(n), table[n]) << n;
    EXPECT_EQ(passSpreadFactor(11), 5.0f);
    EXPECT_EQ(passSpreadFactor(15), 7.0f);
    EXPECT_EQ(passSpreadFactor(-3), -1.0f) << "integer division truncates toward zero";
}

struct Kind {
    const char* name;
    std::function<SurfaceFilter*()> make;
    int32_t type;
    const char* className;
};

std::vector<Kind> everyKind()
{
    return {
        {"drop shadow", [] { return new DropShadowFilter(); }, 0, "vello.filters.DropShadowFilter"},
        {"blur", [] { return new BlurFilter(); }, 1, "vello.filters.BlurFilter"},
        {"glow", [] { return new GlowFilter(); }, 2, "vello.filters.GlowFilter"},
        {"bevel", [] { return new BevelFilter(); }, 3, "vello.filters.BevelFilter"},
        {"gradient glow", [] { return new GradientGlowAndBevelFilter(false); }, 4, "vello.filters.GradientGlowFilter"},
        {"convolution", [] { return new ConvolutionFilter(); }, 5, "vello.filters.ConvolutionFilter"},
        {"colour matrix", [] { return new ColorMatrixFilter(); }, 6, "vello.filters.ColorMatrixFilter"},
        {"gradient bevel", [] { return new GradientGlowAndBevelFilter(true); }, 7, "vello.filters.GradientBevelFilter"},
        {"displacement map", [] { return new DisplacementMapFilter(); }, 8, "vello.filters.DisplacementMapFilter"},
        {"shader", [] { return new ShaderFilter(); }, 10, "vello.filters.ShaderFilter"},
    };
}

class SurfaceFilterKindsTest : public test::ProcessHeapTest {};

TEST_F(SurfaceFilterKindsTest, EveryKindHasItsTypeAndClassAndClonesUnlinkedAndEqual)
{
    for (const Kind& kind : everyKind()) {
        std::unique_ptr<SurfaceFilter> filter(kind.make());
        EXPECT_EQ(filter->getType(), kind.type) << kind.name;
        EXPECT_STREQ(filter->getClassName(), kind.className) << kind.name;
        EXPECT_STREQ(filterClassName(kind.type), kind.className) << kind.name;
        EXPECT_EQ(filter->m_clearAddress, filter.get()) << kind.name;
        // Linked between two others, the clone still comes out alone.
        BlurFilter before;
        BlurFilter after;
        filter->m_prev = &before;
        filter->m_next = &after;
        std::unique_ptr<SurfaceFilter> copy(filter->clone());
        filter->m_prev = filter->m_next = nullptr;
        EXPECT_EQ(copy->m_next, nullptr) << kind.name;
        EXPECT_EQ(copy->m_prev, nullptr) << kind.name;
        EXPECT_EQ(copy->m_gpuFilter, nullptr) << kind.name;
        EXPECT_EQ(copy->getGPUFilter(nullptr), nullptr) << kind.name << ": no GPU interface makes one yet";
        EXPECT_TRUE(copy->isEqual(*filter)) << kind.name;
        EXPECT_TRUE(filter->isEqual(*copy)) << kind.name;
        EXPECT_EQ(copy->createScriptObject(nullptr), nullptr) << kind.name << ": no factory installed";
    }
}

TEST_F(SurfaceFilterKindsTest, KindsWithEqualSettingsNeverCompareEqual)
{
    // The shadow family shares its settings: copied field for field, only the kind differs.
    DropShadowFilter shadow;
    GlowFilter glow;
    BevelFilter bevel;
    GradientGlowAndBevelFilter gradientGlow(false);
    GradientGlowAndBevelFilter gradientBevel(true);
    for (DropShadowFilter* f : {static_cast<DropShadowFilter*>(&glow), static_cast<DropShadowFilter*>(&bevel)}) {
        f->m_color = shadow.m_color;
        f->m_shadowColor = shadow.m_shadowColor;
        f->m_blurX = shadow.m_blurX;
        f->m_blurY = shadow.m_blurY;
        f->m_strength = shadow.m_strength;
        f->m_angle = shadow.m_angle;
        f->m_distance = shadow.m_distance;
        f->m_inner = shadow.m_inner;
        f->m_bevel = false;
    }
    gradientBevel.m_bevel = false;
    EXPECT_FALSE(shadow.isEqual(glow));
    EXPECT_FALSE(glow.isEqual(shadow));
    EXPECT_FALSE(shadow.isEqual(bevel));
    EXPECT_EQ(gradientBevel.getType(), 4) << "the bevel flag alone decides the gradient kind";
    gradientBevel.m_bevel = true;
    EXPECT_FALSE(gradientGlow.isEqual(gradientBevel));
    // Across families: a blur against everything else.
    BlurFilter blur;
    for (const Kind& kind : everyKind()) {
        std::unique_ptr<SurfaceFilter> other(kind.make());
        EXPECT_EQ(blur.isEqual(*other), kind.type == 1) << kind.name;
        EXPECT_EQ(other->isEqual(blur), kind.type == 1) << kind.name;
    }
    // A NaN setting never compares equal, even with itself.
    blur.m_blurX = std::nan("");
    EXPECT_FALSE(blur.isEqual(blur));
}

TEST(RectSubtractTest, StripsInOrderAndTheWholeWhenApart)
{
    render::SRECT out[4];
    ASSERT_EQ(rectSubtract({2, 8, 3, 6}, {0, 10, 0, 10}, out), 4);
    const render::SRECT expected[4] = {{0, 2, 0, 10}, {8, 10, 0, 10}, {2, 8, 0, 3}, {2, 8, 6, 10}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rectsEqual(out[i], expected[i])) << i;
    ASSERT_EQ(rectSubtract({20, 30, 20, 30}, {0, 10, 0, 10}, out), 1);
    EXPECT_TRUE(rectsEqual(out[0], {0, 10, 0, 10}));
    EXPECT_EQ(rectSubtract({-5, 15, -5, 15}, {0, 10, 0, 10}, out), 0) << "covered whole";
    ASSERT_EQ(rectSubtract({5, 15, 0, 10}, {0, 10, 0, 10}, out), 1);
    EXPECT_TRUE(rectsEqual(out[0], {0, 5, 0, 10}));
}

// A filter whose bands only record where they ran.
class BandRecorder final : public SurfaceFilter {
public:
    int32_t getType() const override { return 99; }
    void computeBounds(const render::SRECT&, const render::SRECT& input, render::SRECT* output, int32_t,
                       const FilterScale&) const override
    {
        *output = input;
    }
    bool apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect, render::Canvas* dest,
               const render::SRECT& destRect, const render::SRECT& clip, const FilterScale& scale) override
    {
        return applyInBands(player, source, sourceRect, dest, destRect, clip, scale, nullptr);
    }
    bool applyBand(BitmapHost*, render::Canvas*, const render::SRECT& sourceRect, render::Canvas*,
                   const render::SRECT& destRect, const render::SRECT&, const FilterScale&, int32_t reserved,
                   const render::SRECT* extra) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        EXPECT_EQ(sourceRect.ymin - 100, destRect.ymin) << "the source band follows the destination band";
        EXPECT_EQ(reserved, 0);
        EXPECT_EQ(extra, nullptr);
        bands.push_back(std::to_string(destRect.ymin) + "-" + std::to_string(destRect.ymax - 1));
        return true;
    }
    SurfaceFilter* clone() const override { return new BandRecorder(); }
    bool isEqual(const SurfaceFilter& other) const override { return other.getType() == getType(); }

    std::vector<std::string> bands;

private:
    std::mutex m_lock;
};

class FilterBandsTest : public test::FilterTest {
protected:
    FilterBandsTest()
    {
        // Four workers, of which a claim leaves the last to the processors: three join.
        m_pool = std::make_unique<Gelmo::BackgroundThreadManager>(m_lock, 4);
        player().pool = m_pool.get();
    }
    ~FilterBandsTest() override
    {
        player().pool = nullptr;
        m_pool.reset();
    }

    platform::vmpi_spin_lock_t m_lock{};
    std::unique_ptr<Gelmo::BackgroundThreadManager> m_pool;
};

TEST_F(FilterBandsTest, FourThousandPixelsStayOneBandAndMoreSplitAmongTheWorkers)
{
    struct Row {
        const char* name;
        render::SRECT dest;
        std::vector<std::string> bands;
    };
    const Row rows[] = {
        {"exactly 4,000 pixels: one band", {0, 1, 0, 4000}, {"0-3999"}},
        {"4,001 pixels: the pool's three workers and the caller", {0, 1, 0, 4001},
         {"0-999", "1000-1999", "2000-2999", "3000-4000"}},
        {"10 rows, three workers: the caller takes the remainder", {0, 500, 0, 10}, {"0-1", "2-3", "4-5", "6-9"}},
    };
    for (const Row& row : rows) {
        BandRecorder filter;
        const render::SRECT source{row.dest.xmin, row.dest.xmax, row.dest.ymin + 100, row.dest.ymax + 100};
        ASSERT_TRUE(filter.apply(&player(), nullptr, source, nullptr, row.dest, source, FilterScale{}));
        std::sort(filter.bands.begin(), filter.bands.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a) < std::stoi(b);
        });
        EXPECT_EQ(filter.bands, row.bands) << row.name;
    }
}

TEST_F(FilterBandsTest, ABandedShadowGivesTheBytesOfOneBand)
{
    auto source = randomCanvas(120, 90, 7);
    DropShadowFilter shadow;
    shadow.m_blurX = 5.5;
    shadow.m_blurY = 3.0;
    shadow.m_quality = 2;
    shadow.m_strength = 400;
    const render::SRECT sourceRect{0, 120, 0, 90};
    render::SRECT bounds;
    shadow.computeBounds(sourceRect, sourceRect, &bounds, 1, FilterScale{});
    const int32_t width = bounds.xmax - bounds.xmin;
    const int32_t height = bounds.ymax - bounds.ymin;
    auto banded = canvas(width, height);
    auto single = canvas(width, height);
    ASSERT_TRUE(shadow.apply(&player(), source.get(), sourceRect, banded.get(), bounds, sourceRect, FilterScale{}));
    player().pool = nullptr;
    ASSERT_TRUE(shadow.apply(&player(), source.get(), sourceRect, single.get(), bounds, sourceRect, FilterScale{}));
    EXPECT_EQ(pixels(*banded), pixels(*single));
}

} // namespace
} // namespace vello
