// A static text under CSM settings played headless: its glyphs reach the screen as
// distance-field images. Ink lies only inside each glyph's box (its outline's bounds
// grown by a pixel), points deep inside each outline (as Cairo fills it) show the text's
// colour, each image is rendered once over two frames, and the frame's checksum is held
// in a golden file (a mismatch writes the frame as PNG for a person to look at). A Han
// glyph under pixel fitting in a SWF 10 movie is outline-fitted: the left edges of its
// vertical stems fall on pixel boundaries. On the GPU (Mesa's software driver) the glyph
// images go through the glyph atlas, embedded-font fields draw their frames and cut
// their glyphs at their text areas, and device-font fields draw their runs as text images,
// as in software.
#include "GlobalsTestSupport.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/glyphs/CSMSettings.h"
#include "player/glyphs/SADFPath.h"
#include "player/glyphs/Vavuviz.h"
#include "player/host/LinuxPlayer.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextImages.h"
#include "render/software/RColor.h"

#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/GLContext.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"
#include "platform/Image.h"
#include "testsupport/GpuFrameCompare.h"
#include "testsupport/MovieFile.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vello;

constexpr uint64_t kStartNanoseconds = 100'000'000'000;
// Twelve frames a second: six frames, the movie's two and its loop.
constexpr uint64_t kRunNanoseconds = 500'000'000;
constexpr uint32_t kTextColour = 0x203080;
constexpr uint32_t kBackground = 0xffffff;

// A queued glyph as the test reads it after the frames.
struct Queued {
    uint16_t code = 0;
    float x = 0;
    float y = 0;
    float pixelsPerEm = 0;
    int32_t gridFit = 0;
    bool hasImage = false;
    SCharacter* font = nullptr;
};

// The glyph's outline in pixels: each element's points from em units (y up) to the
// stage's pixels from the glyph's origin.
struct Outline {
    std::vector<saffron::OutlineElement> elements;
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

class GlyphTextPlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;

    void frameAdvancedHook() override
    {
        ++frames;
        if (DisplayList* const list = uncached ? mainDisplayList() : nullptr)
            list->noCaching = 1;
        applyFieldAutoSize();
        applyFieldGridFit();
        if (forceAdvancedFields)
            forceFieldsAdvanced(mainDisplayList() ? mainDisplayList()->root.value() : nullptr);
        if (!saffron::Vavuviz::existsForPlayer(this))
            return;
        saffron::Vavuviz* const front = saffron::Vavuviz::forPlayer(this);
        const saffron::GlyphCacheTable* const images = front->imageCache();
        imageMisses.push_back(images->misses);
        imageEntries = images->entries;
        DisplayList* const list = mainDisplayList();
        const SObject* const root = list ? list->root.value() : nullptr;
        const SObject* const movie = root ? root->firstChild.value() : nullptr;
        const SObject* const text = movie ? movie->firstChild.value() : nullptr;
        glyphs.clear();
        outlines.clear();
        for (render::RColor* colour = text ? text->colors : nullptr; colour; colour = colour->m_link) {
            render::RDensityInfo* const queued = colour->densityInfo();
            for (int32_t i = 0; queued && i < queued->m_glyphCount; ++i) {
                const render::DensityGlyph& glyph = queued->m_glyphs[i];
                Queued q;
                q.code = glyph.request.code;
                q.x = glyph.request.x;
                q.y = -glyph.request.y;
                q.pixelsPerEm = float(glyph.request.size) / 4 * glyph.request.scaleY;
                q.hasImage = glyph.image != nullptr;
                q.gridFit = glyph.request.gridFit;
                q.font = static_cast<SCharacter*>(const_cast<void*>(glyph.request.font));
                glyphs.push_back(q);
                outlines.push_back(outlineOf(front, q));
            }
        }
    }

    static Outline outlineOf(saffron::Vavuviz* front, const Queued& q)
    {
        Outline outline;
        saffron::SADFPath path(front, q.font, q.code);
        if (!path.loadSwfGlyph(nullptr))
            return outline;
        const float k = q.pixelsPerEm / saffron::kOutlineEmSize;
        const saffron::GlyphOutlineSource* const source = path.source();
        for (int32_t i = 0; i < source->elementCount; ++i) {
            saffron::OutlineElement e = source->elements[i];
            e.x1 = q.x + e.x1 * k;
            e.y1 = q.y - e.y1 * k;
            e.x2 = q.x + e.x2 * k;
            e.y2 = q.y - e.y2 * k;
            outline.elements.push_back(e);
        }
        outline.xmin = q.x + source->xmin * k;
        outline.xmax = q.x + source->xmax * k;
        outline.ymin = q.y - source->ymax * k;
        outline.ymax = q.y - source->ymin * k;
        return outline;
    }

    // The auto-size mode the first field of the movie takes (0 keeps its own).
    static inline int32_t fieldAutoSize = 0;
    void applyFieldAutoSize()
    {
        DisplayList* const list = fieldAutoSize ? mainDisplayList() : nullptr;
        const SObject* const root = list ? list->root.value() : nullptr;
        const SObject* const movie = root ? root->firstChild.value() : nullptr;
        SObject* const node = movie ? movie->firstChild.value() : nullptr;
        if (auto* const field = node ? dynamic_cast<RichEdit*>(node->attr().textEditor.value()) : nullptr)
            field->setAutoSizeMode(fieldAutoSize);
    }

    // The grid fitting the first field of the movie takes (-1 keeps its own).
    static inline int32_t fieldGridFit = -1;
    void applyFieldGridFit()
    {
        DisplayList* const list = fieldGridFit >= 0 ? mainDisplayList() : nullptr;
        const SObject* const root = list ? list->root.value() : nullptr;
        const SObject* const movie = root ? root->firstChild.value() : nullptr;
        SObject* const node = movie ? movie->firstChild.value() : nullptr;
        if (node && node->attr().textEditor.value())
            saffron::CSMSettings::setGridFitType(node, fieldGridFit);
    }

    // Every edit text's node asks for advanced anti-aliasing, as the GPU makes each
    // embedded-font field do while it draws.
    static inline bool forceAdvancedFields = false;
    static void forceFieldsAdvanced(SObject* first)
    {
        for (SObject* node = first; node; node = node->nextSibling.value()) {
            if (node->attr().textEditor.value())
                node->setForcesAdvancedText(true);
            forceFieldsAdvanced(node->firstChild.value());
        }
    }

    int frames = 0;
    // Every cached surface is dropped: nodes draw straight into the frame.
    bool uncached = false;
    std::vector<uint32_t> imageMisses;
    uint32_t imageEntries = 0;
    std::vector<Queued> glyphs;
    std::vector<Outline> outlines;
};

struct GlyphRun {
    std::vector<uint32_t> lastImage;
    uint32_t lastChecksum = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> imageMisses;
    uint32_t imageEntries = 0;
    std::vector<Queued> glyphs;
    std::vector<Outline> outlines;
    // The run drew through the GPU render interface.
    bool gpu = false;
    // Each edit text's text images at the end, in depth order: the runs its device
    // rasterised and the images its cache holds.
    std::vector<std::pair<uint32_t, int>> textImages;
};

// The text images of the movie's edit texts, in depth order, those inside a sprite where
// the sprite lies: the runs its device rasterised and the images its cache holds.
void collectTextImages(const SObject* first, std::vector<std::pair<uint32_t, int>>* found)
{
    for (const SObject* node = first; node; node = node->nextSibling.value()) {
        auto* const field = static_cast<RichEdit*>(node->attr().textEditor.value());
        if (!field) {
            collectTextImages(node->firstChild.value(), found);
            continue;
        }
        const TextImageCache* const cache = field->device().currentTextImageCache();
        int images = 0;
        for (const TextImage* image = cache ? cache->head() : nullptr; image; image = image->next)
            ++images;
        found->emplace_back(cache ? cache->rasterisedRuns() : 0u, images);
    }
}

std::vector<std::pair<uint32_t, int>> textImagesOf(LinuxPlayer& player)
{
    std::vector<std::pair<uint32_t, int>> found;
    DisplayList* const list = player.mainDisplayList();
    const SObject* const root = list ? list->root.value() : nullptr;
    const SObject* const movie = root ? root->firstChild.value() : nullptr;
    collectTextImages(movie ? movie->firstChild.value() : nullptr, &found);
    return found;
}

class StartingDelegate final : public platform::ApplicationDelegate {
public:
    StartingDelegate(CTGlobals& globals, GlyphTextPlayer** player, std::string url, swftest::Bytes movie,
                     bool uncached)
        : m_globals(globals)
        , m_player(player)
        , m_url(std::move(url))
        , m_movie(std::move(movie))
        , m_uncached(uncached)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        Gelmo::setTimerSource(nullptr);
        auto* player = static_cast<GlyphTextPlayer*>(m_globals.createPlayer(nullptr));
        player->uncached = m_uncached;
        *m_player = player;
        player->attachStageView();
        player->playMovie(m_url.c_str(), m_movie);
        return true;
    }

private:
    CTGlobals& m_globals;
    GlyphTextPlayer** m_player;
    std::string m_url;
    swftest::Bytes m_movie;
    bool m_uncached;
};

void writePng(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, const std::string& path)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = 0xff000000u | pixels[size_t(y) * size_t(width) + size_t(x)];
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// A differing pair of frames beside each other: the expected one as `stem`.png, the
// frame that differs as `stem`.actual.png.
void writeFramePair(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& actual, int32_t width,
                    int32_t height, const std::string& stem)
{
    writePng(expected, width, height, stem + ".png");
    writePng(actual, width, height, stem + ".actual.png");
}

// Cairo's filled coverage of the outlines, one byte a pixel.
std::vector<uint8_t> cairoCoverage(const std::vector<Outline>& outlines, int32_t width, int32_t height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (const Outline& outline : outlines) {
        double x = 0;
        double y = 0;
        for (const saffron::OutlineElement& e : outline.elements) {
            if (e.type == saffron::kMoveTo) {
                cairo_move_to(cr, e.x1, e.y1);
            } else if (e.type == saffron::kLineTo) {
                cairo_line_to(cr, e.x1, e.y1);
            } else {
                cairo_get_current_point(cr, &x, &y);
                cairo_curve_to(cr, x + 2.0 / 3 * (e.x2 - x), y + 2.0 / 3 * (e.y2 - y), e.x1 + 2.0 / 3 * (e.x2 - e.x1),
                               e.y1 + 2.0 / 3 * (e.y2 - e.y1), e.x1, e.y1);
            }
        }
        cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    std::vector<uint8_t> coverage(size_t(width) * size_t(height));
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t row = 0; row < height; ++row)
        std::copy_n(data + row * stride, width, coverage.data() + size_t(row) * size_t(width));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return coverage;
}

// A frame's pixels as the GPU frame comparison reads them.
testsupport::FramePixels rgbOf(const std::vector<uint32_t>& pixels, int32_t width)
{
    return [&pixels, width](int32_t x, int32_t y) {
        const uint32_t rgb = pixels[size_t(y) * size_t(width) + size_t(x)];
        return std::array<int32_t, 3>{int32_t(rgb >> 16 & 0xff), int32_t(rgb >> 8 & 0xff), int32_t(rgb & 0xff)};
    };
}

int32_t channelDifference(uint32_t a, uint32_t b)
{
    int32_t worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int32_t(a >> shift & 0xff) - int32_t(b >> shift & 0xff)));
    return worst;
}

class GlyphTextPlayTest : public test::GlobalsTest {
protected:
    // The movie in render mode "gpu", on Mesa's software driver.
    GlyphRun playOnTheGpu(const swftest::Bytes& movie)
    {
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        platform::Bundle::main().overrideInfoValue("renderMode", platform::PlistValue::string("gpu"));
        GlyphRun run = play(LinuxPlayer::initialContentUrl(), movie);
        platform::Bundle::main().overrideInfoValue("renderMode", std::nullopt);
        return run;
    }
    GlyphRun play(const std::string& url, const swftest::Bytes& movie, bool uncached = false)
    {
        GlyphRun run;
        CTGlobals& globals = makeGlobals();
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new GlyphTextPlayer(&owner, gc, false);
        };
        GlyphTextPlayer* player = nullptr;
        platform::HeadlessConfig config;
        config.screen.statusBarHeight = 0;
        config.log = [](const std::string&) {};
        config.framePresented = [&run](uint64_t, const platform::Image* image, uint32_t checksum) {
            if (!image)
                return;
            run.lastChecksum = checksum;
            run.width = int32_t(image->width());
            run.height = int32_t(image->height());
            run.lastImage.assign(size_t(run.width) * size_t(run.height), 0);
            for (int32_t y = 0; y < run.height; ++y)
                for (int32_t x = 0; x < run.width; ++x) {
                    const std::array<uint8_t, 4> p = image->rgbaAt(uint32_t(x), uint32_t(y));
                    run.lastImage[size_t(y * run.width + x)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                }
        };
        platform::InputScript script;
        script.endNanoseconds = kStartNanoseconds + kRunNanoseconds;
        platform::HeadlessBackend backend(config, std::move(script));
        const int code = platform::applicationMain(
            0, nullptr, backend, nullptr,
            [&](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
                return std::make_unique<StartingDelegate>(globals, &player, url, movie, uncached);
            });
        EXPECT_EQ(code, 0);
        Gelmo::setTimerSource(nullptr);
        if (player) {
            run.imageMisses = player->imageMisses;
            run.imageEntries = player->imageEntries;
            run.glyphs = player->glyphs;
            run.outlines = player->outlines;
            run.gpu = player->renderMode() == LinuxPlayer::kGpuRenderMode;
            run.textImages = textImagesOf(*player);
            player->shutdown();
            CorePlayer::destroy(player);
        }
        m_globals.reset();
        return run;
    }

    // Ink only inside the glyphs' boxes, and the text's colour deep inside the outlines.
    static void expectInkInsideTheGlyphsInTheTextsColour(const GlyphRun& run)
    {
        // Ink only inside the glyphs' boxes.
        const auto inBox = [&](int32_t x, int32_t y) {
            for (const Outline& outline : run.outlines) {
                if (x + 1 > outline.xmin - 1 && x < outline.xmax + 1 && y + 1 > outline.ymin - 1 && y < outline.ymax + 1)
                    return true;
            }
            return false;
        };
        int32_t stray = 0;
        std::string where;
        for (int32_t y = 0; y < run.height; ++y)
            for (int32_t x = 0; x < run.width; ++x)
                if (run.lastImage[size_t(y * run.width + x)] != kBackground && !inBox(x, y) && ++stray <= 8)
                    where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        EXPECT_EQ(stray, 0) << "ink outside every glyph's box at" << where;

        // Deep inside the outline (its pixel and every one within two pixels fully covered
        // by Cairo's fill, beyond the reach of the fitting's moves) the pixel is the text's
        // colour.
        const std::vector<uint8_t> cover = cairoCoverage(run.outlines, run.width, run.height);
        int32_t deep = 0;
        int32_t off = 0;
        where.clear();
        for (int32_t y = 2; y < run.height - 2; ++y)
            for (int32_t x = 2; x < run.width - 2; ++x) {
                bool inside = true;
                for (int32_t dy = -2; dy <= 2 && inside; ++dy)
                    for (int32_t dx = -2; dx <= 2 && inside; ++dx)
                        inside = cover[size_t((y + dy) * run.width + x + dx)] == 255;
                if (!inside)
                    continue;
                ++deep;
                if (channelDifference(run.lastImage[size_t(y * run.width + x)], kTextColour) > 2 && ++off <= 8)
                    where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        EXPECT_GT(deep, 100) << "the test's own reach";
        EXPECT_EQ(off, 0) << "deep inside but not the text's colour at" << where;
    }

    // The last frame's checksum against the golden file `name`.txt; a mismatch writes
    // the frame as `name`.png.
    static void expectHeldChecksum(const GlyphRun& run, const std::string& name)
    {
        const std::string path = TARMO_HOST_GOLDEN_DIR "/" + name + ".txt";
        char line[32];
        std::snprintf(line, sizeof line, "%08x\n", run.lastChecksum);
        if (std::getenv("TARMO_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << line;
            return;
        }
        const swftest::Bytes expected = swftest::readFile(path);
        const std::string held(expected.begin(), expected.end());
        EXPECT_EQ(held, line) << path;
        if (held != line)
            writePng(run.lastImage, run.width, run.height, name + ".png");
    }
};

TEST_F(GlyphTextPlayTest, TheTextsGlyphsShowAsImagesInsideTheirOutlinesInTheTextsColour)
{
    const GlyphRun run = play(LinuxPlayer::initialContentUrl(), swftest::readFile(TARMO_GLYPH_TEXT_MOVIE));
    ASSERT_EQ(run.width, 320);
    ASSERT_EQ(run.height, 480);
    ASSERT_EQ(run.glyphs.size(), 6u) << "\"HIToxl\"";
    for (const Queued& glyph : run.glyphs)
        EXPECT_TRUE(glyph.hasImage) << char(glyph.code);

    expectInkInsideTheGlyphsInTheTextsColour(run);

    // Each image was made once, on the first frame drawn; the second drew none.
    ASSERT_GE(run.imageMisses.size(), 2u);
    EXPECT_EQ(run.imageMisses.back(), run.imageEntries);
    EXPECT_EQ(run.imageEntries, 6u) << "six different glyphs";

    expectHeldChecksum(run, "glyph-text-frame");
}

// An embedded-font field under CSM settings asking for advanced anti-aliasing draws its
// glyphs as the static text does: distance-field images on the node's glyph colour, the
// same six images as the static text of the same font, size and fitting, inside the
// outlines in the field's colour.
TEST_F(GlyphTextPlayTest, AnAdvancedFieldsGlyphsShowAsTheStaticTextsImages)
{
    const GlyphRun run = play(LinuxPlayer::initialContentUrl(), swftest::readFile(TARMO_ADVANCED_EDIT_TEXT_MOVIE));
    ASSERT_EQ(run.width, 320);
    ASSERT_EQ(run.height, 480);
    ASSERT_EQ(run.glyphs.size(), 6u) << "\"HIToxl\"";
    for (const Queued& glyph : run.glyphs)
        EXPECT_TRUE(glyph.hasImage) << char(glyph.code);
    expectInkInsideTheGlyphsInTheTextsColour(run);
    EXPECT_EQ(run.imageEntries, 6u) << "six different glyphs";

    // The static text of the same font and size queues the same glyphs at the same size,
    // so both take the same images.
    const GlyphRun text = play(LinuxPlayer::initialContentUrl(), swftest::readFile(TARMO_GLYPH_TEXT_MOVIE));
    ASSERT_EQ(text.glyphs.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(run.glyphs[i].code, text.glyphs[i].code);
        EXPECT_FLOAT_EQ(run.glyphs[i].pixelsPerEm, text.glyphs[i].pixelsPerEm) << char(run.glyphs[i].code);
    }
    expectHeldChecksum(run, "advanced-edit-text-frame");

    // A line too tall for the renderer keeps its outlines.
    const GlyphRun tall = play(LinuxPlayer::initialContentUrl(), swftest::readFile(TARMO_TALL_EDIT_TEXT_MOVIE));
    EXPECT_TRUE(tall.glyphs.empty()) << "drawn as outlines";
    EXPECT_EQ(tall.imageEntries, 0u);
    EXPECT_NE(std::count(tall.lastImage.begin(), tall.lastImage.end(), kBackground), ptrdiff_t(tall.lastImage.size()))
        << "the outlines show";
}

// On the GPU (Mesa's software driver) the glyphs' images are the same ones, drawn as quads
// from the render interface's glyph atlas: the images are made as in software (outlines
// would make none), and the frame is the software one within the GPU comparisons'
// tolerance, pixel against pixel (both paths cover with the same images).
TEST_F(GlyphTextPlayTest, OnTheGpuTheGlyphImagesGoThroughTheAtlasAndShowAsInSoftware)
{
    const swftest::Bytes movie = swftest::readFile(TARMO_GLYPH_TEXT_MOVIE);
    const GlyphRun software = play(LinuxPlayer::initialContentUrl(), movie);
    const GlyphRun gpu = playOnTheGpu(movie);
    if (!gpu.gpu)
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    EXPECT_EQ(gpu.imageEntries, 6u) << "six different glyphs, rendered as images";
    ASSERT_EQ(gpu.width, software.width);
    ASSERT_EQ(gpu.height, software.height);
    const testsupport::FrameDifference difference = testsupport::compareGpuFrame(
        rgbOf(software.lastImage, gpu.width), rgbOf(gpu.lastImage, gpu.width), gpu.width, gpu.height, 8);
    EXPECT_EQ(difference.strict, 0u) << difference.unexplained << " of them beyond the edges";
    if (difference.strict) {
        writeFramePair(software.lastImage, gpu.lastImage, gpu.width, gpu.height, "glyph-text-gpu");
    }
}

// A pixel-fitted field that centres as it auto-sizes draws its glyphs fitted to subpixels,
// and keeps its own pixel fitting.
TEST_F(GlyphTextPlayTest, ACentredAutoSizeFieldDrawsPixelFittingAsSubpixel)
{
    const swftest::Bytes movie = swftest::readFile(TARMO_ADVANCED_EDIT_TEXT_MOVIE);
    struct Case {
        int32_t autoSize;
        int32_t gridFit;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 2}}) {
        GlyphTextPlayer::fieldAutoSize = c.autoSize;
        const GlyphRun run = play(LinuxPlayer::initialContentUrl(), movie);
        GlyphTextPlayer::fieldAutoSize = 0;
        ASSERT_EQ(run.glyphs.size(), 6u) << c.autoSize;
        for (const Queued& glyph : run.glyphs)
            EXPECT_EQ(glyph.gridFit, c.gridFit) << "auto-size " << c.autoSize << " " << char(glyph.code);
    }
}

// An advanced field fitted to subpixels or not fitted at all queues its glyphs with that
// fitting, draws them inside their outlines in its colour, and shows a frame of its own
// (held in a golden file), which on the GPU is the software one within the comparison's
// tolerance.
TEST_F(GlyphTextPlayTest, AnAdvancedFieldDrawsUnderEachGridFitting)
{
    const swftest::Bytes movie = swftest::readFile(TARMO_ADVANCED_EDIT_TEXT_MOVIE);
    struct Case {
        const char* name;
        int32_t gridFit;
    };
    for (const Case c :
         {Case{"none", saffron::CSMSettings::kGridNone}, Case{"subpixel", saffron::CSMSettings::kGridSubpixel}}) {
        GlyphTextPlayer::fieldGridFit = c.gridFit;
        const GlyphRun software = play(LinuxPlayer::initialContentUrl(), movie);
        const GlyphRun gpu = playOnTheGpu(movie);
        GlyphTextPlayer::fieldGridFit = -1;
        ASSERT_EQ(software.glyphs.size(), 6u) << c.name;
        for (const Queued& glyph : software.glyphs) {
            EXPECT_TRUE(glyph.hasImage) << c.name << " " << char(glyph.code);
            EXPECT_EQ(glyph.gridFit, c.gridFit) << c.name << " " << char(glyph.code);
        }
        expectInkInsideTheGlyphsInTheTextsColour(software);
        expectHeldChecksum(software, std::string("advanced-edit-text-") + c.name + "-frame");
        if (!gpu.gpu)
            continue;
        EXPECT_EQ(gpu.imageEntries, 6u) << c.name;
        ASSERT_EQ(gpu.width, software.width);
        ASSERT_EQ(gpu.height, software.height);
        const testsupport::FrameDifference difference = testsupport::compareGpuFrame(
            rgbOf(software.lastImage, gpu.width), rgbOf(gpu.lastImage, gpu.width), gpu.width, gpu.height, 8);
        EXPECT_EQ(difference.strict, 0u) << c.name << ": " << difference.unexplained << " of them beyond the edges";
        if (difference.strict)
            writeFramePair(software.lastImage, gpu.lastImage, gpu.width, gpu.height,
                           std::string("advanced-edit-text-") + c.name + "-gpu");
    }
}

// On the GPU the advanced field's glyph images go through the glyph atlas as the static
// text's do, inside the field's clip masks, and show as in software.
TEST_F(GlyphTextPlayTest, OnTheGpuAnAdvancedFieldsGlyphImagesShowAsInSoftware)
{
    const swftest::Bytes movie = swftest::readFile(TARMO_ADVANCED_EDIT_TEXT_MOVIE);
    const GlyphRun software = play(LinuxPlayer::initialContentUrl(), movie);
    const GlyphRun gpu = playOnTheGpu(movie);
    if (!gpu.gpu)
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    EXPECT_EQ(gpu.imageEntries, 6u) << "six different glyphs, rendered as images";
    ASSERT_EQ(gpu.width, software.width);
    ASSERT_EQ(gpu.height, software.height);
    const testsupport::FrameDifference difference = testsupport::compareGpuFrame(
        rgbOf(software.lastImage, gpu.width), rgbOf(gpu.lastImage, gpu.width), gpu.width, gpu.height, 8);
    EXPECT_EQ(difference.strict, 0u) << difference.unexplained << " of them beyond the edges";
    if (difference.strict)
        writeFramePair(software.lastImage, gpu.lastImage, gpu.width, gpu.height, "advanced-edit-text-gpu");
}

// Embedded-font fields on the GPU, where every one draws its glyphs through the glyph
// renderer: the boxed one's background and border fill and stroke through the render
// interface, and the glyphs that reach across either field's text area are cut at it by
// a mask level, as the software path cuts its outlines. Outside the text areas the frame
// is the software one (frames, stage, and no glyph ink), inside them the one software
// draws with the fields asking for advanced anti-aliasing (the same glyph images), each
// within a pixel at the edges; the border's one-pixel lines are left out, which the
// software path strokes across two half-covered rows and the GPU as one whole row.
TEST_F(GlyphTextPlayTest, OnTheGpuEditTextsDrawTheirFramesAndCutTheirGlyphsAsInSoftware)
{
    const swftest::Bytes movie = swftest::readFile(TARMO_EDIT_TEXT_MOVIE);
    const GlyphRun software = play(LinuxPlayer::initialContentUrl(), movie);
    GlyphTextPlayer::forceAdvancedFields = true;
    const GlyphRun advanced = play(LinuxPlayer::initialContentUrl(), movie);
    GlyphTextPlayer::forceAdvancedFields = false;
    const GlyphRun gpu = playOnTheGpu(movie);
    if (!gpu.gpu)
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    ASSERT_EQ(gpu.width, software.width);
    ASSERT_EQ(gpu.height, software.height);
    ASSERT_EQ(advanced.width, software.width);
    ASSERT_EQ(advanced.height, software.height);
    EXPECT_GT(gpu.imageEntries, 0u) << "the fields' glyphs went to the glyph renderer";
    // The boxed field's border, from the movie: 160 by 22 pixels at (20, 100).
    const auto onBorder = [](int32_t x, int32_t y) {
        const bool across = x >= 18 && x <= 181 && (std::abs(y - 100) <= 1 || std::abs(y - 122) <= 1);
        const bool down = y >= 98 && y <= 123 && (std::abs(x - 20) <= 1 || std::abs(x - 180) <= 1);
        return across || down;
    };
    // The text areas: each field's box less its two-pixel gutter.
    const auto inTextArea = [](int32_t x, int32_t y) {
        return (x >= 22 && x < 178 && y >= 102 && y < 120) || (x >= 22 && x < 108 && y >= 202 && y < 238);
    };
    const testsupport::FrameDifference outside =
        testsupport::compareGpuFrame(rgbOf(software.lastImage, gpu.width), rgbOf(gpu.lastImage, gpu.width), gpu.width,
                                     gpu.height, 8, [&](int32_t x, int32_t y) { return onBorder(x, y) || inTextArea(x, y); });
    EXPECT_EQ(outside.unexplained, 0u) << outside.strict << " pixels outside the text areas differ in all";
    const testsupport::FrameDifference inside =
        testsupport::compareGpuFrame(rgbOf(advanced.lastImage, gpu.width), rgbOf(gpu.lastImage, gpu.width), gpu.width,
                                     gpu.height, 8, [&](int32_t x, int32_t y) { return !inTextArea(x, y); });
    EXPECT_EQ(inside.unexplained, 0u) << inside.strict << " pixels inside the text areas differ in all";

    // The cut: the boxed field's glyphs reach past its text area's bottom, yet no pixel
    // of its text's colour lies below that row.
    int32_t below = 0;
    for (int32_t y = 120; y < 140; ++y)
        for (int32_t x = 18; x < 184; ++x)
            below += channelDifference(gpu.lastImage[size_t(y * gpu.width + x)], kTextColour) <= 48;
    EXPECT_EQ(below, 0) << "glyph ink below the boxed field's text area";
    if (outside.unexplained || inside.unexplained || below)
        writeFramePair(software.lastImage, gpu.lastImage, gpu.width, gpu.height, "edit-text-gpu");
}

// Device-font fields on the GPU: each run is rasterised once through the field's device
// on the player's text scratch canvas and drawn as a text image, a quad in the text's
// colour, every frame; the field that shows the same line twice rasterises it once. The
// fields' backgrounds and border go through the render interface, and the line longer
// than its field is cut at its edge by a mask level. The frame is the software one within
// the GPU comparisons' tolerance, the border's whole-pixel lines included, and each field
// shows ink of its own colour.
TEST_F(GlyphTextPlayTest, OnTheGpuDeviceFontFieldsDrawTheirRunsAsTextImagesAsInSoftware)
{
    const swftest::Bytes movie = swftest::readFile(TARMO_DEVICE_EDIT_TEXT_MOVIE);
    const GlyphRun software = play(LinuxPlayer::initialContentUrl(), movie);
    const GlyphRun gpu = playOnTheGpu(movie);
    if (!gpu.gpu)
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    ASSERT_EQ(gpu.width, software.width);
    ASSERT_EQ(gpu.height, software.height);
    const std::vector<std::pair<uint32_t, int>> oneImageEach{{1u, 1}, {1u, 1}, {1u, 1}};
    EXPECT_EQ(gpu.textImages, oneImageEach) << "one run rasterised and kept a field, over every frame";
    EXPECT_EQ(software.textImages, (std::vector<std::pair<uint32_t, int>>{{0u, 0}, {0u, 0}, {0u, 0}}))
        << "no text images in software";

    // Each field's ink in its own colour, from the movie: (x, y, width, height, colour).
    struct Field {
        int32_t x, y, width, height;
        uint32_t rgb;
    };
    for (const Field& f : {Field{20, 100, 160, 30, 0x203080}, Field{20, 160, 160, 60, 0x802000},
                           Field{20, 260, 90, 30, 0x006000}}) {
        int32_t inked = 0;
        for (int32_t y = f.y; y < f.y + f.height; ++y)
            for (int32_t x = f.x; x < f.x + f.width; ++x)
                inked += channelDifference(gpu.lastImage[size_t(y * gpu.width + x)], f.rgb) <= 8;
        EXPECT_GT(inked, 20) << "the field at (" << f.x << ", " << f.y << ") shows its text";
    }

    // Device lines are whole pixels on both paths: the border is compared too.
    const testsupport::FrameDifference difference = testsupport::compareGpuFrame(
        rgbOf(software.lastImage, gpu.width), rgbOf(gpu.lastImage, gpu.width), gpu.width, gpu.height, 8);
    EXPECT_EQ(difference.unexplained, 0u) << difference.strict << " pixels differ in all";
    if (difference.unexplained) {
        writeFramePair(software.lastImage, gpu.lastImage, gpu.width, gpu.height, "device-edit-text-gpu");
    }
}

// The box of the pixels from row `top` down that stand out from the grey stage (by more
// than 24 a channel).
struct InkBox {
    int32_t xmin = INT32_MAX, ymin = INT32_MAX, xmax = INT32_MIN, ymax = INT32_MIN;
};
InkBox inkBelow(const GlyphRun& run, int32_t top)
{
    constexpr uint32_t kStage = 0xc0c0c0;
    InkBox box;
    for (int32_t y = top; y < run.height; ++y)
        for (int32_t x = 0; x < run.width; ++x) {
            if (channelDifference(run.lastImage[size_t(y * run.width + x)], kStage) <= 24)
                continue;
            box = InkBox{std::min(box.xmin, x), std::min(box.ymin, y), std::max(box.xmax, x), std::max(box.ymax, y)};
        }
    return box;
}

// In software, a device-font field inside a sprite kept as a bitmap draws its text into
// the cache canvas where the frame shows it: the frame is the one drawn with the caches
// dropped, pixel for pixel. Inside a blurred sprite its ink lies over the same place,
// spread by at most the blur.
TEST_F(GlyphTextPlayTest, InSoftwareDeviceFontFieldsInsideCachedSurfacesLandInTheCacheWhereTheFrameShowsThem)
{
    const swftest::Bytes movie = swftest::readFile(TARMO_CACHED_DEVICE_EDIT_TEXT_MOVIE);
    const GlyphRun straight = play(LinuxPlayer::initialContentUrl(), movie, true);
    const GlyphRun cached = play(LinuxPlayer::initialContentUrl(), movie);
    ASSERT_FALSE(cached.gpu);
    ASSERT_EQ(cached.width, straight.width);
    ASSERT_EQ(cached.height, straight.height);

    constexpr int32_t kBlurredTop = 170;
    size_t differing = 0;
    size_t inked = 0;
    for (int32_t y = 0; y < kBlurredTop; ++y)
        for (int32_t x = 0; x < cached.width; ++x) {
            const size_t at = size_t(y * cached.width + x);
            differing += cached.lastImage[at] != straight.lastImage[at];
            inked += straight.lastImage[at] != 0xc0c0c0u;
        }
    EXPECT_GT(inked, 200u) << "the frame shows the kept field, border and text";
    EXPECT_EQ(differing, 0u) << "pixels of the kept field differ from the frame without caches";

    constexpr int32_t kBlur = 2;
    const InkBox frame = inkBelow(straight, kBlurredTop);
    const InkBox blurred = inkBelow(cached, kBlurredTop);
    ASSERT_LE(frame.xmin, frame.xmax) << "the frame shows the blurred field's text";
    ASSERT_LE(blurred.xmin, blurred.xmax) << "the cache shows the blurred field's text";
    EXPECT_NEAR(blurred.xmin, frame.xmin, kBlur);
    EXPECT_NEAR(blurred.ymin, frame.ymin, kBlur);
    EXPECT_NEAR(blurred.xmax, frame.xmax, kBlur);
    EXPECT_NEAR(blurred.ymax, frame.ymax, kBlur);
    if (differing || std::abs(blurred.xmin - frame.xmin) > kBlur || std::abs(blurred.ymin - frame.ymin) > kBlur) {
        writeFramePair(straight.lastImage, cached.lastImage, cached.width, cached.height,
                       "cached-device-edit-text-software");
    }
}

// Inside a sprite kept as a bitmap and inside a blurred one, a device-font field draws its
// run into the cache's target on the GPU, where the frame shows the field: the kept one as
// software draws the same movie with its caches dropped, the blurred one over the same
// place, softened by at most the blur, and within a pixel of software's blurred cache.
TEST_F(GlyphTextPlayTest, OnTheGpuDeviceFontFieldsInsideCachedSurfacesLandInTheCacheWhereTheFrameShowsThem)
{
    const swftest::Bytes movie = swftest::readFile(TARMO_CACHED_DEVICE_EDIT_TEXT_MOVIE);
    const GlyphRun straight = play(LinuxPlayer::initialContentUrl(), movie, true);
    const GlyphRun software = play(LinuxPlayer::initialContentUrl(), movie);
    const GlyphRun gpu = playOnTheGpu(movie);
    if (!gpu.gpu)
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    ASSERT_EQ(gpu.width, straight.width);
    ASSERT_EQ(gpu.height, straight.height);
    EXPECT_EQ(gpu.textImages, (std::vector<std::pair<uint32_t, int>>{{1u, 1}, {1u, 1}}))
        << "one run rasterised and kept a field, over every frame";

    // The kept field, border included, as the frame draws it without the cache: the rows
    // above the blurred one.
    constexpr int32_t kBlurredTop = 170;
    const testsupport::FrameDifference kept = testsupport::compareGpuFrame(
        rgbOf(straight.lastImage, gpu.width), rgbOf(gpu.lastImage, gpu.width), gpu.width, kBlurredTop, 8);
    EXPECT_EQ(kept.unexplained, 0u) << kept.strict << " pixels of the kept field differ in all";

    // The blurred field's ink: the frame's box of it, grown by the blur, holds the GPU's,
    // and the GPU's reaches each side of the frame's within the blur.
    constexpr int32_t kBlur = 2;
    const InkBox frame = inkBelow(straight, kBlurredTop);
    const InkBox blurred = inkBelow(gpu, kBlurredTop);
    ASSERT_LE(frame.xmin, frame.xmax) << "the frame shows the blurred field's text";
    ASSERT_LE(blurred.xmin, blurred.xmax) << "the GPU shows the blurred field's text";
    EXPECT_NEAR(blurred.xmin, frame.xmin, kBlur);
    EXPECT_NEAR(blurred.ymin, frame.ymin, kBlur);
    EXPECT_NEAR(blurred.xmax, frame.xmax, kBlur);
    EXPECT_NEAR(blurred.ymax, frame.ymax, kBlur);
    // And where software's blurred cache shows it, within a pixel.
    const InkBox softwareBlurred = inkBelow(software, kBlurredTop);
    EXPECT_NEAR(blurred.xmin, softwareBlurred.xmin, 1);
    EXPECT_NEAR(blurred.ymin, softwareBlurred.ymin, 1);
    EXPECT_NEAR(blurred.xmax, softwareBlurred.xmax, 1);
    EXPECT_NEAR(blurred.ymax, softwareBlurred.ymax, 1);
    if (kept.unexplained || std::abs(blurred.xmin - frame.xmin) > kBlur || std::abs(blurred.ymin - frame.ymin) > kBlur) {
        writeFramePair(straight.lastImage, gpu.lastImage, gpu.width, gpu.height, "cached-device-edit-text-gpu");
    }
}

// A SWF 10 movie whose DefineFont3 holds one Han character, U+4E95, drawn as two vertical
// and two horizontal bars (em units, y up), none of whose edges lies on a pixel boundary
// at 40 pixels; a DefineText2 shows it at 40 pixels from a pen between pixels, under CSM
// settings that ask for advanced anti-aliasing with pixel fitting, sharp enough that both
// cutoffs lie within half a pixel of the outline.
swftest::Bytes hanFitMovie()
{
    constexpr uint16_t kFontId = 1;
    constexpr uint16_t kTextId = 2;
    constexpr int32_t kFont3Units = 20; // a 20,480-unit em
    const auto bar = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) -> std::vector<swfgen::ShapeRecord> {
        swfgen::StyleChange start;
        start.moveTo = std::make_pair(x0 * kFont3Units, -y0 * kFont3Units);
        start.fill1 = 1;
        const int32_t w = (x1 - x0) * kFont3Units;
        const int32_t h = (y1 - y0) * kFont3Units;
        return {start, swfgen::StraightEdge{w, 0}, swfgen::StraightEdge{0, -h}, swfgen::StraightEdge{-w, 0},
                swfgen::StraightEdge{0, h}};
    };
    swfgen::tags::Glyph well;
    well.code = 0x4E95;
    well.advance = 1024 * kFont3Units;
    for (const auto& part : {bar(300, -50, 360, 750), bar(650, -50, 710, 750), bar(150, 520, 850, 580),
                             bar(150, 220, 850, 280)})
        well.outline.insert(well.outline.end(), part.begin(), part.end());
    swfgen::tags::Font font;
    font.name = "Wells";
    font.glyphs = {well};

    swfgen::TextRecord record;
    record.fontId = kFontId;
    record.textHeight = 40 * 20;
    record.color = swfgen::Rgba{0x20, 0x30, 0x80};
    record.xOffset = 0;
    record.yOffset = 900;
    record.glyphs = {{0, 40 * 20}};

    swfgen::Movie movie;
    movie.version = 10;
    movie.frameSize = {0, 320 * 20, 0, 480 * 20};
    movie.frameRate = 12 << 8;
    movie.timeline.add(swfgen::tags::setBackgroundColor({0xff, 0xff, 0xff}));
    movie.timeline.add(swfgen::tags::defineFont2(kFontId, font, true));
    movie.timeline.add(swfgen::tags::defineText(kTextId, {0, 1200, 0, 1200}, {}, {record}, true));
    movie.timeline.add(swfgen::tags::csmTextSettings(kTextId, 1, 1, 0, 100));
    movie.timeline.add(swfgen::tags::placeObject(kTextId, 1, swfgen::Matrix::translation(407, 2007)));
    movie.timeline.showFrame();
    movie.timeline.showFrame();
    return movie.build();
}

TEST_F(GlyphTextPlayTest, AHanGlyphUnderPixelFittingHasItsStemsLeftEdgesOnPixelBoundaries)
{
    const GlyphRun run = play(LinuxPlayer::initialContentUrl(), hanFitMovie());
    ASSERT_EQ(run.glyphs.size(), 1u);
    ASSERT_TRUE(run.glyphs[0].hasImage);
    const Outline& glyph = run.outlines[0];

    // Rows between the horizontal bars, where only the two vertical stems cross: along
    // each, the ink starts twice, each time at a pixel fully covered beside one with none.
    const int32_t top = int32_t(std::ceil(glyph.ymin + 0.40f * (glyph.ymax - glyph.ymin)));
    const int32_t bottom = int32_t(std::floor(glyph.ymin + 0.48f * (glyph.ymax - glyph.ymin)));
    ASSERT_LT(top, bottom);
    const int32_t left = int32_t(glyph.xmin) - 2;
    const int32_t right = int32_t(glyph.xmax) + 2;
    for (int32_t y = top; y <= bottom; ++y) {
        int32_t starts = 0;
        std::string partial;
        for (int32_t x = left; x <= right; ++x) {
            const uint32_t before = run.lastImage[size_t(y * run.width + x - 1)];
            const uint32_t pixel = run.lastImage[size_t(y * run.width + x)];
            if (before != kBackground || pixel == kBackground)
                continue;
            ++starts;
            if (channelDifference(pixel, kTextColour) > 2)
                partial += " " + std::to_string(x);
        }
        EXPECT_EQ(starts, 2) << "row " << y;
        EXPECT_EQ(partial, "") << "row " << y << ": stems starting in partly covered pixels at";
    }
    expectHeldChecksum(run, "glyph-fit-frame");
}

} // namespace
