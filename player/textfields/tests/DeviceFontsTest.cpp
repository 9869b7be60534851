// Device fonts: how a format's names become a system family and style, the metrics and
// widths of device text against FreeType on the resolved face, the fallback of missing
// characters, the clip scopes of the platform canvas and the text engine's glyph runs.
#include "player/textfields/EDevice.h"

#include "player/host/DisplayContext.h"
#include "player/movie/tests/TimelineFixture.h"

#include "render/software/RRaster.h"

#include "platform/FontFace_p.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/CoreServices.h"
#include "text/layout/DeviceFontCache.h"
#include "text/layout/DeviceFontSource.h"
#include "text/layout/Font.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vello {
namespace {

// Devices over a player, whose text-engine services give the engine's device fonts.
class DeviceFontsTest : public test::TimelineFixture {
protected:
    cts::CoreServices& services()
    {
        cts::CoreServices* const made = player().textEngineServices();
        EXPECT_NE(made, nullptr);
        return *made;
    }
    // The engine's device font of a family, regular.
    cts::Font* engineFont(const std::u16string& family)
    {
        cts::ErrorCell err = 0;
        return services().fontRequest(services().fontRequestContext, &err,
                                      reinterpret_cast<const uint16_t*>(family.data()), uint32_t(family.size()),
                                      false, false);
    }
};

struct Resolution {
    const char* name;
    int32_t swfVersion;
    uint32_t flags;
    const char* family;
    bool bold;
    bool italic;
};

// The font of `name` for a format of `flags` in a field of `swfVersion` (no field: the
// language code is 0).
platform::Ref<platform::Font> resolve(const char* name, int32_t swfVersion, uint32_t flags)
{
    CTECharFormat format;
    format.init(name, 120, flags, render::SRGB{0xff000000}, swfVersion);
    return format.platformFont(nullptr, nullptr, swfVersion);
}

TEST_F(DeviceFontsTest, NamesResolveToTheSystemFamiliesAndStyles)
{
    const Resolution cases[] = {
        {"_sans", 8, 0, "DejaVu Sans", false, false},
        {"_SANS", 8, 0, "DejaVu Sans", false, false},
        {"_serif", 8, 0, "DejaVu Serif", false, false},
        {"_Typewriter", 8, 0, "DejaVu Sans Mono", false, false},
        {"_sans", 8, ECharFormat::kBold, "DejaVu Sans", true, false},
        {"_sans", 8, ECharFormat::kItalic, "DejaVu Sans", false, true},
        {"_serif", 8, ECharFormat::kBold | ECharFormat::kItalic, "DejaVu Serif", true, true},
        {"dejavu sans mono", 8, 0, "DejaVu Sans Mono", false, false},
        // Shift-JIS keys below SWF 6, UTF-8 keys after.
        {"\x5F\x83\x53\x83\x56\x83\x62\x83\x4E", 5, 0, "Noto Sans CJK JP", false, false},
        {"\x5F\x96\xBE\x92\xA9", 5, 0, "Noto Sans CJK JP", false, false},
        {"_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", 8, 0, "Noto Sans CJK JP", false, false},
        {"_\xE7\xAD\x89\xE5\xB9\x85", 8, 0, "Noto Sans CJK JP", false, false},
        // A family the system lacks gives the system font; the list stops there.
        {"NoSuchFamily,DejaVu Serif", 8, 0, "DejaVu Sans", false, false},
        {",,DejaVu Serif", 8, 0, "DejaVu Serif", false, false},
        // Undecodable names fall back by version and flag.
        {"\x83\x53\x83", 5, 0x40, "Noto Sans CJK JP", false, false},
        {"\x83\x53\x83", 5, 0, "DejaVu Serif", false, false},
        {"\x83\x53\x83", 6, 0, "DejaVu Serif", false, false},
    };
    for (const Resolution& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Ref<platform::Font> font = resolve(c.name, c.swfVersion, c.flags);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->familyName(), c.family);
        EXPECT_EQ(font->isBold(), c.bold);
        EXPECT_EQ(font->isItalic(), c.italic);
    }
    EXPECT_STREQ(mapGenericFontNameTextEngine("_SANS"), "DejaVu Sans");
    EXPECT_STREQ(mapGenericFontName("Arial"), "Arial");
    EXPECT_FALSE(makeUIFont("\xff\xfe", 0, 12)) << "not UTF-8: no font";
    EXPECT_TRUE(isDeviceFontAvailable("NoSuchFamily")) << "the system font stands in";
}

TEST_F(DeviceFontsTest, AFormatKeepsItsFontWhileItsStyleIsUnchanged)
{
    CTECharFormat format;
    format.init("_sans", 120, 0, render::SRGB{0xff000000}, 8);
    const platform::Font* first = format.platformFont(nullptr, nullptr, 8).get();
    EXPECT_EQ(format.platformFont(nullptr, nullptr, 8).get(), first);
    format.m_styleFlags |= ECharFormat::kBold;
    EXPECT_NE(format.platformFont(nullptr, nullptr, 8).get(), first);
    EXPECT_TRUE(format.currentPlatformFont()->isBold());
    const CTECharFormat copy(format);
    EXPECT_FALSE(copy.currentPlatformFont()) << "a copy never shares the font";
}

// FreeType on the file fontconfig resolves for the family and style.
struct Reference {
    FT_Face face = nullptr;
    explicit Reference(const char* family, bool bold = false, bool italic = false)
    {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcChar8* file = nullptr;
        int index = 0;
        FcPatternGetString(match, FC_FILE, 0, &file);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FT_New_Face(platform::freeTypeLibrary(), reinterpret_cast<const char*>(file), index, &face);
        FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    ~Reference() { FT_Done_Face(face); }
    // The device's rule: unscaled advances scaled, spaces ending on whole pixels.
    int32_t width(const std::u16string& text, float size) const
    {
        const float scale = size / float(face->units_per_EM);
        float pending = 0;
        for (char16_t c : text) {
            FT_Fixed advance = 0;
            FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE, &advance);
            float a = float(advance) * scale;
            if (c == u' ')
                a = std::ceil(pending + std::round(a)) - pending;
            pending += a;
        }
        return int32_t(std::trunc(pending));
    }
};

std::vector<EChar> charsOf(const std::u16string& text)
{
    std::vector<EChar> chars;
    for (char16_t c : text)
        chars.push_back(EChar{c, 0, 0});
    return chars;
}

TEST_F(DeviceFontsTest, MetricsAndWidthsFollowFreeTypeOnTheResolvedFace)
{
    const std::u16string text = u"Hello, wide world  of type";
    const struct {
        const char* family;
        uint32_t flags;
    } faces[] = {
        {"DejaVu Sans", 0},
        {"DejaVu Sans", ECharFormat::kBold},
        {"DejaVu Serif", ECharFormat::kItalic},
        {"DejaVu Sans Mono", ECharFormat::kBold | ECharFormat::kItalic},
        {"Noto Sans CJK JP", 0},
    };
    for (const auto& [family, flags] : faces) {
        const Reference reference(family, flags & ECharFormat::kBold, flags & ECharFormat::kItalic);
        ASSERT_TRUE(reference.face) << family;
        for (int32_t size : {10, 12, 20, 40}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(flags) + " " + std::to_string(size));
            CTEDevice device(nullptr, &player());
            device.beginDraw(nullptr);
            CTECharFormat format;
            format.init(family, size * 10, flags, render::SRGB{0xff000000}, 7);
            format.selectOnDevice(device, 7);
            ASSERT_TRUE(device.font());
            int32_t ascent = -1, descent = -1, unit = -1;
            device.getDeviceFontMetrics(&ascent, &descent, &unit);
            const double em = reference.face->units_per_EM;
            EXPECT_EQ(ascent, int32_t(std::trunc(size * reference.face->ascender / em)));
            EXPECT_EQ(descent, int32_t(std::trunc(std::abs(size * reference.face->descender / em))));
            EXPECT_EQ(unit, size);
            const std::vector<EChar> chars = charsOf(text);
            int32_t height = 0;
            EXPECT_EQ(device.measureDeviceText(chars.data(), int32_t(chars.size()), 7, &height),
                      reference.width(text, float(size)));
            EXPECT_EQ(height, ascent + descent);
            device.endDraw();
        }
    }
}

TEST_F(DeviceFontsTest, SpacesPutThePenOnWholePixelsAndMissingCharactersComeFromTheFallback)
{
    for (char16_t c : {u'\t', u' ', u'\u00A0', u'\u2000', u'\u200A', u'\u3000'})
        EXPECT_TRUE(isDeviceTextSpace(c)) << int(c);
    EXPECT_FALSE(isDeviceTextSpace(u'\u200B'));
    EXPECT_EQ(fallbackLanguage("zh-hant"), "zh-TW");
    EXPECT_EQ(fallbackLanguage("zh-Hans"), "zh-CN");
    EXPECT_EQ(fallbackLanguage("ja-JP"), "ja-JP");

    setenv("LANGUAGE", "ja", 1);
    CTEDevice device(nullptr, &player());
    device.beginDraw(nullptr);
    CTECharFormat format;
    format.init("_sans", 200, 0, render::SRGB{0xff000000}, 7);
    format.selectOnDevice(device, 7);
    const EChar hiragana[2] = {{0x3042, 0, 0}, {0x3042, 0, 0}};
    ASSERT_EQ(device.font()->glyphForCharacter(0x3042), 0u) << "DejaVu Sans has no kana";
    // The CJK faces are a full em wide.
    EXPECT_EQ(device.measureDeviceText(hiragana, 2, 7, nullptr), 40);
    device.endDraw();
    unsetenv("LANGUAGE");

    // The engine's lists by locale: Heiti TC for Taiwan, Hiragino Kaku Gothic ProN for
    // Japan, which stand for these faces here.
    cts::Font* const traditional = deviceFallbackFont(services(), 0x3042, fallbackLanguage("zh-Hant"));
    ASSERT_NE(traditional, nullptr);
    EXPECT_EQ(drawnDeviceFont(traditional)->familyName(), "Noto Sans CJK TC");
    cts::Font* const japanese = deviceFallbackFont(services(), 0x3042, "ja");
    ASSERT_NE(japanese, nullptr);
    EXPECT_EQ(drawnDeviceFont(japanese)->familyName(), "Noto Sans CJK JP");
    EXPECT_EQ(deviceFallbackFont(services(), 0xE000, "ja"), nullptr) << "no list has a private-use glyph";
}

// A software canvas with its context, cleared.
struct TestCanvas {
    SoftwareCanvas canvas{nullptr, 64, 64, 8, 0};
    TestCanvas() { EXPECT_TRUE(canvas.createContext()); }
    platform::BitmapContext& context() { return *canvas.graphicsContext(); }
    // The coverage (alpha) of pixel (x, y), top-left origin.
    uint8_t alpha(int x, int y) { return context().pixels()[size_t(y) * context().rowBytes() + size_t(x) * 4 + 3]; }
    int inked()
    {
        int count = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                count += alpha(x, y) != 0;
        return count;
    }
};

TEST_F(DeviceFontsTest, ReleaseRequestsPurgeTheFontsOnlyBetweenRunsAndFromAnyThread)
{
    TestCanvas target;
    CTEDevice device(nullptr, &player());
    device.setPlatformCanvas(&target.canvas);
    device.beginDraw(nullptr);
    CTECharFormat format;
    format.init("_sans", 200, 0, render::SRGB{0xff000000}, 7);
    format.selectOnDevice(device, 7);
    // Kana come from a fallback font: two device fonts take part.
    const std::vector<EChar> chars = charsOf(u"Brush \u3042\u3044 teeth");
    const auto count = int32_t(chars.size());
    const int32_t width = device.measureDeviceText(chars.data(), count, 7, nullptr);
    ASSERT_GT(width, 40);

    cts::CoreServices& engine = services();
    const auto release = [&engine] {
        engine.oomCallback.statusChanged(Gelmo::MemoryStatus::ReleaseRequest, Gelmo::MemoryStatus::ReleaseRequest);
    };
    ASSERT_NE(device.engineFont(), nullptr);
    const auto* source = static_cast<const cts::DeviceFontSource*>(device.engineFont()->source);
    ASSERT_NE(source->tables, nullptr);
    {
        cts::EngineBusyGuard held(engine.engineLock);
        held.acquire(false);
        std::thread(release).join();
        EXPECT_NE(source->tables, nullptr) << "a held guard keeps every cache";
    }
    release();
    for (const cts::DeviceFontEntry* entry = engine.deviceFontCache->fonts; entry; entry = entry->next)
        EXPECT_EQ(static_cast<const cts::DeviceFontSource*>(entry->source)->tables, nullptr) << "every font drops its tables";
    const uint32_t copies = source->tableCopies;
    EXPECT_EQ(device.measureDeviceText(chars.data(), count, 7, nullptr), width);
    EXPECT_GT(source->tableCopies, copies) << "and reads them again";

    // Requests from another thread while the field measures and draws.
    std::atomic<bool> done{false};
    std::thread asking([&] {
        while (!done.load())
            release();
    });
    bool same = true;
    for (int round = 0; round < 100; ++round) {
        same = same && device.measureDeviceText(chars.data(), count, 7, nullptr) == width;
        device.drawDeviceText(2, 40, chars.data(), count, render::SRGB{0xff000000}, 7);
    }
    done.store(true);
    asking.join();
    EXPECT_TRUE(same) << "every run reads whole tables";
    EXPECT_GT(target.inked(), 0);
    device.endDraw();
}

TEST_F(DeviceFontsTest, ClipScopesNestAndRestoreInOrder)
{
    TestCanvas target;
    {
        ScopedDeviceClip whole(&target.canvas, nullptr);
        EXPECT_EQ(target.context().clipBounds(), platform::makeRect(0, 0, 64, 64)) << "null: the whole canvas";
        const render::SRECT outer{8, 40, 8, 40};
        ScopedDeviceClip first(&target.canvas, &outer);
        EXPECT_EQ(target.context().clipBounds(), platform::makeRect(8, 24, 32, 32)) << "y-up";
        {
            const render::SRECT inner{20, 60, 0, 16};
            ScopedDeviceClip second(&target.canvas, &inner);
            EXPECT_EQ(target.context().clipBounds(), platform::makeRect(20, 48, 20, 8));
        }
        EXPECT_EQ(target.context().clipBounds(), platform::makeRect(8, 24, 32, 32));
    }
    EXPECT_EQ(target.context().clipBounds(), platform::makeRect(0, 0, 64, 64));

    // Without a context nothing is saved and nothing drawn.
    SoftwareCanvas bare(nullptr, 8, 8, 8, 0);
    ScopedDeviceClip none(&bare, nullptr);
    EXPECT_EQ(none.context(), nullptr);
}

// One glyph run of 'L' at (24, 24) px from the canvas's top-left, through the device.
void drawL(TestCanvas& target, TextFieldHost* player, cts::Font* font, int32_t orientation, int32_t factor,
           const render::ColorTransform& transform)
{
    CTEDevice device(nullptr, player);
    device.setPlatformCanvas(&target.canvas);
    device.beginDraw(nullptr);
    DeviceGlyphRun run;
    run.font = font;
    ASSERT_TRUE(run.font);
    run.size = 20 * 2048;
    run.color = render::SRGB{0xffff0000};
    run.orientation = orientation;
    cts::ErrorCell err = 0;
    const DeviceGlyph glyph{0, 0, int32_t(cts::fontCharToGlyph(&err, run.font, 'L'))};
    GlyphRenderRecord record;
    // Twips to sub-pixels of the factor: the run is placed at (24, 24) px.
    record.matrix._fixed = {65536 * factor / 20, 0, 0, 65536 * factor / 20};
    record.matrix.tx = 24 * factor;
    record.matrix.ty = 24 * factor;
    record.colorTransform = transform;
    render::RRaster raster;
    raster.m_antiAlias = factor;
    device.drawGlyphRun(&raster, record, nullptr, run, 0, 1, &glyph);
    device.endDraw();
}

TEST_F(DeviceFontsTest, GlyphRunsTurnByQuarterTurnsAtAnyRasterFactor)
{
    // The stem of an 'L' rises from the baseline at the pen; its foot runs along the
    // baseline to the right. Each quarter turn turns both about the pen, y-up.
    struct Probe {
        int32_t orientation;
        int stemX, stemY, footX, footY;
    };
    const Probe probes[] = {
        {0, 26, 14, 32, 23},
        {1, 16, 21, 23, 16},
        {2, 21, 30, 16, 24},
        {3, 30, 26, 24, 30},
    };
    for (int32_t factor : {1, 2}) {
        for (const Probe& p : probes) {
            SCOPED_TRACE("factor " + std::to_string(factor) + " orientation " + std::to_string(p.orientation));
            TestCanvas target;
            drawL(target, &player(), engineFont(u"DejaVu Sans"), p.orientation, factor, {});
            EXPECT_EQ(target.alpha(p.stemX, p.stemY), 255);
            EXPECT_EQ(target.alpha(p.footX, p.footY), 255);
            EXPECT_EQ(target.alpha(40, 8), 0);
        }
    }
    // The colour transform's alpha fades the run.
    TestCanvas faded;
    render::ColorTransform half;
    half.flags = render::ColorTransform::kHasMultiply;
    half.alphaMultiplier = 128;
    drawL(faded, &player(), engineFont(u"DejaVu Sans"), 0, 1, half);
    EXPECT_EQ(faded.alpha(26, 14), 127);
    const uint8_t* pixel = faded.context().pixels() + 14 * faded.context().rowBytes() + 26 * 4;
    EXPECT_EQ(pixel[2], 127) << "red, premultiplied";
    EXPECT_EQ(pixel[1], 0);

    // No platform canvas: nothing is drawn.
    TestCanvas untouched;
    CTEDevice device(nullptr, &player());
    DeviceGlyphRun run;
    run.font = engineFont(u"DejaVu Sans");
    const DeviceGlyph glyph{0, 0, 40};
    device.drawGlyphRun(nullptr, GlyphRenderRecord{}, nullptr, run, 0, 1, &glyph);
    EXPECT_EQ(untouched.inked(), 0);
}

TEST_F(DeviceFontsTest, DeviceTextIsDrawnOpaqueAtItsBaseline)
{
    TestCanvas target;
    CTEDevice device(nullptr, &player());
    device.setPlatformCanvas(&target.canvas);
    device.beginDraw(nullptr);
    CTECharFormat format;
    format.init("_sans", 200, 0, render::SRGB{0x80ff0000}, 8);
    format.selectOnDevice(device, 8);
    const EChar l{'L', 0, 0};
    device.drawDeviceText(10, 40, &l, 1, render::SRGB{0x80ff0000}, 8);
    // The stem of the 'L' just right of x = 10, above the baseline at y = 40.
    EXPECT_EQ(target.alpha(12, 35), 255) << "half-transparent red is drawn opaque";
    EXPECT_EQ(target.alpha(12, 42), 0) << "nothing below the baseline";
    device.fillDeviceRect(50, 50, 60, 60, render::SRGB{0xff0000ff});
    EXPECT_EQ(target.alpha(55, 55), 255);
    EXPECT_EQ(target.alpha(55, 49), 0);
    EXPECT_EQ(target.context().pixels()[55 * target.context().rowBytes() + 55 * 4], 255) << "blue";
    device.endDraw();
    EXPECT_EQ(device.platformCanvas(), nullptr) << "the pass's end lets the canvas go";
}

} // namespace
} // namespace vello
