// The render movie played headless by the Linux host: its first frame against Cairo
// drawing the same shapes, its frames' checksums against a golden file (the same over
// two runs and painted in one band or four), the dirty rectangles against a whole drawing
// on every frame, and the stage hit test over its real shapes; its frames and those of the
// filters movie (cached and filtered sprites) on the GPU against the software ones.
//
// Cairo draws the reference with the movie's own geometry: the rectangles, the eight
// quadratic arcs the movie generator writes for an ellipse, the gradients' boxes and
// the bitmaps' pixels. Where Cairo's coverage is whole (with the pixel's neighbours)
// every channel agrees within the drawers' 6 (the JPEG's within its coding loss), and
// the anti-aliased outlines are held to a mean, as the shape pixel tests hold them. A
// mismatch writes both images as PNG for a person to look at.
#include "GlobalsTestSupport.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptThread.h"
#include "player/host/LinuxPlayer.h"
#include "render/software/RRaster.h"

#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/GLContext.h"
#include "platform/HeadlessBackend.h"
#include "platform/Image.h"
#include "testsupport/GpuFrameCompare.h"
#include "testsupport/MovieFile.h"
#include "tools/swfgen/Image.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace vello;

constexpr uint64_t kStartNanoseconds = 100'000'000'000;
// Twelve frames a second: eighteen frames, the ten of the timeline and a second loop.
constexpr uint64_t kRunNanoseconds = 1'500'000'000;
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 480;

// The presented frames whose checksums the golden file holds. The first present shows
// the movie's first frame; then the texts, the tween's middle and its end.
constexpr uint64_t kGoldenFrames[] = {1, 2, 6, 10};

// What the host does after each frame for the test: draw it whole, paint it in bands for
// a number of processors, and on the second frame (the first one drawn and measured)
// ask the stage what lies under the circle.
class RenderPlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;

    void frameAdvancedHook() override
    {
        ++frames;
        DisplayList* list = mainDisplayList();
        if (!list)
            return;
        const SObject* root = list->root.value();
        const SObject* movieRoot = root ? root->firstChild.value() : nullptr;
        const auto* timeline = movieRoot ? static_cast<const ScriptThread*>(movieRoot->timeline.value()) : nullptr;
        movieFrame = timeline ? timeline->curFrame : -1;
        if (wholeStage)
            list->invalidateStage();
        if (processors && list->stageRaster)
            list->stageRaster->m_processors = processors;
        if (frames == 2) {
            // The stage surface's points are its device pixels.
            atCentre = list->hitTest({160, 420}, true);
            atCorner = list->hitTest({140, 400}, true);
            circleSprite = spriteAtDepth(list, 12);
        }
    }

    // The node the root timeline placed at `depth`.
    static const SObject* spriteAtDepth(DisplayList* list, int32_t depth)
    {
        const SObject* root = list->root.value();
        for (const SObject* top = root ? root->firstChild.value() : nullptr; top; top = top->nextSibling.value())
            for (const SObject* node = top->firstChild.value(); node; node = node->nextSibling.value())
                if (node->depth == depth)
                    return node;
        return nullptr;
    }

    int frames = 0;
    // The main timeline's frame after the last advance (0 is the first).
    int32_t movieFrame = -1;
    bool wholeStage = false;
    int processors = 0;
    const SObject* atCentre = nullptr;
    const SObject* atCorner = nullptr;
    const SObject* circleSprite = nullptr;
};

// One presented frame: its number, its checksum, and the first frame's pixels.
struct Presented {
    uint64_t frame = 0;
    uint32_t checksum = 0;
    int32_t movieFrame = -1;
    bool operator==(const Presented&) const = default;
};

struct RenderRun {
    std::vector<Presented> frames;
    // The first presented image of the movie's first frame, as 0xAARRGGBB words, rows
    // from the top.
    std::vector<uint32_t> firstFrame;
    // The golden frames' images, for a person to look at when they differ.
    std::map<uint64_t, std::vector<uint32_t>> goldenImages;
    int32_t width = 0;
    int32_t height = 0;
    bool hitCircle = false;
    bool missedCorner = false;
    // Whether the player drew in the GPU render mode.
    bool gpu = false;
};

struct RunSettings {
    bool wholeStage = false;
    int processors = 0;
    const char* movie = TARMO_RENDER_MOVIE;
};

class StartingDelegate final : public platform::ApplicationDelegate {
public:
    StartingDelegate(CTGlobals& globals, RunSettings settings, RenderPlayer** player)
        : m_globals(globals)
        , m_settings(settings)
        , m_player(player)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        Gelmo::setTimerSource(nullptr);
        auto* player = static_cast<RenderPlayer*>(m_globals.createPlayer(nullptr));
        *m_player = player;
        player->wholeStage = m_settings.wholeStage;
        player->processors = m_settings.processors;
        player->attachStageView();
        player->playMovie(vello::LinuxPlayer::initialContentUrl().c_str(), swftest::readFile(m_settings.movie));
        return true;
    }

private:
    CTGlobals& m_globals;
    RunSettings m_settings;
    RenderPlayer** m_player;
};

void writePng(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, const std::string& path)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(pixels.data() + size_t(y) * size_t(width), width, reinterpret_cast<uint32_t*>(data + y * stride));
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// ---- Cairo's drawing of the first frame

// A quadratic segment as Cairo's cubic.
void quadTo(cairo_t* cr, double cx, double cy, double x, double y)
{
    double x0 = 0;
    double y0 = 0;
    cairo_get_current_point(cr, &x0, &y0);
    cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                   y + 2.0 / 3 * (cy - y), x, y);
}

// The movie generator's ellipse: eight quadratic arcs whose control points lie on the
// bisecting rays.
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry)
{
    constexpr int kArcs = 8;
    const double step = 2 * std::numbers::pi / kArcs;
    const double reach = 1.0 / std::cos(step / 2);
    cairo_move_to(cr, cx + rx, cy);
    for (int i = 1; i <= kArcs; ++i) {
        const double mid = (i - 0.5) * step;
        const double end = i * step;
        quadTo(cr, cx + rx * reach * std::cos(mid), cy + ry * reach * std::sin(mid), cx + rx * std::cos(end),
               cy + ry * std::sin(end));
    }
    cairo_close_path(cr);
}

void rgb(cairo_t* cr, uint32_t colour, double alpha = 1)
{
    cairo_set_source_rgba(cr, (colour >> 16 & 0xff) / 255.0, (colour >> 8 & 0xff) / 255.0, (colour & 0xff) / 255.0,
                          alpha);
}

void addStop(cairo_pattern_t* pattern, double offset, uint32_t colour)
{
    cairo_pattern_add_color_stop_rgb(pattern, offset, (colour >> 16 & 0xff) / 255.0, (colour >> 8 & 0xff) / 255.0,
                                     (colour & 0xff) / 255.0);
}

// Cairo's reference: the image, and a mask of where an outline passes (each path drawn,
// stroked 3 pixels wide, a stroke's path its own width more), which tells the pixels of
// whole coverage from the anti-aliased ones.
struct Reference {
    Reference()
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight))
        , edgeSurface(cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight))
        , cr(cairo_create(surface))
        , edges(cairo_create(edgeSurface))
    {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(edges, CAIRO_LINE_JOIN_ROUND);
        cairo_set_antialias(edges, CAIRO_ANTIALIAS_NONE);
    }
    ~Reference()
    {
        cairo_destroy(edges);
        cairo_destroy(cr);
        cairo_surface_destroy(edgeSurface);
        cairo_surface_destroy(surface);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void markOutline(double width)
    {
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_new_path(edges);
        cairo_append_path(edges, path);
        cairo_set_line_width(edges, width + 3);
        cairo_stroke(edges);
        cairo_path_destroy(path);
    }
    void fill()
    {
        markOutline(0);
        cairo_fill(cr);
    }
    void stroke(double width)
    {
        markOutline(width);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
    }
    void clip()
    {
        markOutline(0);
        cairo_clip(cr);
    }
    void fillRect(double x, double y, double w, double h, uint32_t colour, double alpha = 1)
    {
        rgb(cr, colour, alpha);
        cairo_rectangle(cr, x, y, w, h);
        fill();
    }

    // The image as 0xAARRGGBB words, and the outline mask as 0 or 1 a pixel.
    void read(std::vector<uint32_t>* pixels, std::vector<uint8_t>* outline)
    {
        cairo_surface_flush(surface);
        cairo_surface_flush(edgeSurface);
        pixels->resize(size_t(kWidth) * size_t(kHeight));
        outline->resize(pixels->size());
        const uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const uint8_t* mask = cairo_image_surface_get_data(edgeSurface);
        const int maskStride = cairo_image_surface_get_stride(edgeSurface);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                (*pixels)[size_t(y * kWidth + x)] = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
                (*outline)[size_t(y * kWidth + x)] = mask[y * maskStride + x] != 0;
            }
    }

    cairo_surface_t* surface;
    cairo_surface_t* edgeSurface;
    cairo_t* cr;
    cairo_t* edges;
};

// A bitmap of the movie generator's patterns, as Cairo's premultiplied words (the
// patterns here are opaque).
struct CairoBitmap {
    explicit CairoBitmap(const swfgen::Image& image)
        : words(size_t(image.width) * size_t(image.height))
    {
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const swfgen::Rgba& p = image.at(x, y);
                words[size_t(y * image.width + x)] =
                    uint32_t(p.alpha) << 24 | uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | p.blue;
            }
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words.data()),
                                                      CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
    }
    ~CairoBitmap() { cairo_surface_destroy(surface); }
    CairoBitmap(const CairoBitmap&) = delete;
    CairoBitmap& operator=(const CairoBitmap&) = delete;

    // Fills the rectangle with the bitmap's pixels 1:1 from (x, y), sampled nearest.
    void fill(Reference& ref, double x, double y, double w, double h, cairo_extend_t extend)
    {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(pattern, extend);
        cairo_matrix_t toBitmap;
        cairo_matrix_init_translate(&toBitmap, -x, -y);
        cairo_pattern_set_matrix(pattern, &toBitmap);
        cairo_set_source(ref.cr, pattern);
        cairo_rectangle(ref.cr, x, y, w, h);
        ref.fill();
        cairo_pattern_destroy(pattern);
    }

    std::vector<uint32_t> words;
    cairo_surface_t* surface = nullptr;
};

swfgen::Rgba rgba(uint32_t colour)
{
    return {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 255};
}

// The gradient painters take a pixel's colour at its top left corner, Cairo at its centre.
void atPixelCorners(cairo_pattern_t* pattern, cairo_matrix_t matrix)
{
    cairo_matrix_translate(&matrix, -0.5, -0.5);
    cairo_pattern_set_matrix(pattern, &matrix);
}

// The movie's first frame as Cairo draws it.
void cairoFirstFrame(std::vector<uint32_t>* pixels, std::vector<uint8_t>* outline)
{
    Reference ref;
    cairo_t* cr = ref.cr;
    rgb(cr, 0xffffff);
    cairo_paint(cr);
    // Solid, then the linear gradient across its box.
    ref.fillRect(10, 10, 90, 60, 0xd02020);
    {
        cairo_pattern_t* linear = cairo_pattern_create_linear(115, 0, 205, 0);
        addStop(linear, 0, 0x2050d0);
        addStop(linear, 1, 0x20d050);
        cairo_matrix_t identity;
        cairo_matrix_init_identity(&identity);
        atPixelCorners(linear, identity);
        cairo_set_source(cr, linear);
        cairo_rectangle(cr, 115, 10, 90, 60);
        ref.fill();
        cairo_pattern_destroy(linear);
    }
    // The radial gradient's circle stretched over its 90 x 60 box.
    {
        cairo_pattern_t* radial = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        addStop(radial, 0, 0xffffff);
        addStop(radial, 1, 0xd06000);
        cairo_matrix_t toUnit;
        cairo_matrix_init_scale(&toUnit, 1 / 45.0, 1 / 30.0);
        cairo_matrix_translate(&toUnit, -265, -40);
        atPixelCorners(radial, toUnit);
        cairo_set_source(cr, radial);
        ellipse(cr, 265, 40, 45, 30);
        ref.fill();
        cairo_pattern_destroy(radial);
    }
    // The bitmaps: the JPEG's source pattern (its coding loss is small on a smooth
    // gradient) and the repeated checker.
    CairoBitmap photo(swfgen::makePattern("vgradient", 64, 64, rgba(0x3060c0), rgba(0xf0d040)));
    photo.fill(ref, 10, 90, 64, 64, CAIRO_EXTEND_PAD);
    CairoBitmap tiles(swfgen::makePattern("checker", 16, 16, rgba(0x20a040), rgba(0xf0f0f0)));
    tiles.fill(ref, 90, 90, 100, 64, CAIRO_EXTEND_REPEAT);
    // Strokes over a fill and alone, round joins and caps as the generator writes them.
    ref.fillRect(210, 94, 96, 56, 0xf0e0a0);
    rgb(cr, 0x202080);
    cairo_rectangle(cr, 210, 94, 96, 56);
    ref.stroke(4);
    rgb(cr, 0x006000);
    cairo_move_to(cr, 20, 180);
    cairo_line_to(cr, 80, 180);
    cairo_line_to(cr, 50, 230);
    cairo_close_path(cr);
    ref.stroke(2);
    // The morph at ratio 0 is its start shape.
    ref.fillRect(100, 170, 40, 40, 0x8030c0);
    // The stripes seen through the disc.
    cairo_save(cr);
    ellipse(cr, 250, 210, 35, 35);
    ref.clip();
    ref.fillRect(200, 165, 100, 30, 0xc03060);
    ref.fillRect(200, 195, 100, 30, 0x3060c0);
    ref.fillRect(200, 225, 100, 30, 0xc03060);
    cairo_restore(cr);
    // The square at half alpha inside a sprite at 0.8.
    ref.fillRect(20, 270, 40, 40, 0xff8000, 0.5 * 0.8);
    // The multiply layer over the solid rectangle, the gradient and the background.
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    ref.fillRect(60, 40, 100, 50, 0x80c0ff);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The circle of the circle's sprite.
    rgb(cr, 0x1060ff);
    ellipse(cr, 160, 420, 20, 20);
    ref.fill();
    ref.read(pixels, outline);
}

int32_t channel(uint32_t argb, int shift)
{
    return int32_t(argb >> shift & 0xff);
}

class RenderMoviePlayTest : public test::GlobalsTest {
protected:
    RenderRun play(RunSettings settings)
    {
        RenderRun run;
        CTGlobals& globals = makeGlobals();
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new RenderPlayer(&owner, gc, false);
        };
        RenderPlayer* player = nullptr;
        platform::HeadlessConfig config;
        // The stage fills the screen one pixel per point.
        config.screen.statusBarHeight = 0;
        config.log = [](const std::string&) {};
        config.framePresented = [&run, &player](uint64_t frame, const platform::Image* image, uint32_t checksum) {
            run.frames.push_back({frame, checksum, player ? player->movieFrame : -2});
            if (!image)
                return;
            const bool first = run.frames.back().movieFrame == 0 && run.firstFrame.empty();
            const bool golden = std::find(std::begin(kGoldenFrames), std::end(kGoldenFrames), frame)
                                != std::end(kGoldenFrames);
            if (!first && !golden)
                return;
            run.width = int32_t(image->width());
            run.height = int32_t(image->height());
            std::vector<uint32_t> pixels(size_t(run.width) * size_t(run.height));
            for (int32_t y = 0; y < run.height; ++y)
                for (int32_t x = 0; x < run.width; ++x) {
                    const std::array<uint8_t, 4> p = image->rgbaAt(uint32_t(x), uint32_t(y));
                    pixels[size_t(y * run.width + x)] = 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                }
            if (golden)
                run.goldenImages[frame] = pixels;
            // The movie's first frame shows when the timeline comes round to it.
            if (first)
                run.firstFrame = std::move(pixels);
        };
        platform::InputScript script;
        script.endNanoseconds = kStartNanoseconds + kRunNanoseconds;
        platform::HeadlessBackend backend(config, std::move(script));
        const int code = platform::applicationMain(
            0, nullptr, backend, nullptr,
            [&](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
                return std::make_unique<StartingDelegate>(globals, settings, &player);
            });
        EXPECT_EQ(code, 0);
        Gelmo::setTimerSource(nullptr);
        if (player) {
            run.hitCircle = player->circleSprite && player->atCentre == player->circleSprite;
            run.missedCorner = player->atCorner == nullptr;
            run.gpu = player->renderMode() == LinuxPlayer::kGpuRenderMode;
            player->shutdown();
            CorePlayer::destroy(player);
        }
        m_globals.reset();
        return run;
    }

    // The chosen frames' lines: "frame N XXXXXXXX".
    static std::string goldenLines(const RenderRun& run)
    {
        std::string lines;
        for (const Presented& p : run.frames)
            if (std::find(std::begin(kGoldenFrames), std::end(kGoldenFrames), p.frame) != std::end(kGoldenFrames)) {
                char text[48];
                std::snprintf(text, sizeof text, "frame %llu %08x\n", static_cast<unsigned long long>(p.frame),
                              p.checksum);
                lines += text;
            }
        return lines;
    }
};

TEST_F(RenderMoviePlayTest, TheFirstFrameMatchesCairoDrawingTheSameShapes)
{
    const RenderRun run = play({});
    ASSERT_EQ(run.width, kWidth);
    ASSERT_EQ(run.height, kHeight);
    std::vector<uint32_t> cairo;
    std::vector<uint8_t> outline;
    cairoFirstFrame(&cairo, &outline);
    int32_t bad = 0;
    int64_t outlineTotal = 0;
    int32_t outlinePixels = 0;
    std::string first;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t o = run.firstFrame[size_t(y * kWidth + x)];
            const uint32_t c = cairo[size_t(y * kWidth + x)];
            int32_t worst = 0;
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(channel(o, shift) - channel(c, shift)));
            if (outline[size_t(y * kWidth + x)]) {
                outlineTotal += worst;
                ++outlinePixels;
                continue;
            }
            if (worst <= 6)
                continue;
            if (++bad <= 8)
                first += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    const double mean = double(outlineTotal) / std::max(outlinePixels, 1);
    EXPECT_EQ(bad, 0) << "whole pixels differ at" << first;
    EXPECT_LE(mean, 24) << "mean outline difference";
    if (bad || mean > 24) {
        writePng(run.firstFrame, kWidth, kHeight, "render-first-frame.ours.png");
        writePng(cairo, kWidth, kHeight, "render-first-frame.cairo.png");
    }
}

// The chosen frames drawn on the GPU (Mesa's software driver): within 8 on every channel
// of 99.5 percent of the pixels of the software path's, where an edge that one path
// anti-aliases and the other draws hard differs by nothing (GpuFrameCompare.h; the GPU
// blur is also a box approximated by halvings). A differing frame is written beside the
// software one.
void expectGpuFramesMatchSoftware(const RenderRun& software, const RenderRun& gpu, const std::string& movie)
{
    ASSERT_EQ(gpu.width, software.width);
    ASSERT_EQ(gpu.height, software.height);
    // The GPU context's first present is its cleared frame, so frame 1 differs; the
    // others show the same movie frame on both paths.
    for (uint64_t frame : kGoldenFrames) {
        if (frame == 1)
            continue;
        ASSERT_TRUE(software.goldenImages.count(frame) && gpu.goldenImages.count(frame)) << "frame " << frame;
        const std::vector<uint32_t>& expected = software.goldenImages.at(frame);
        const std::vector<uint32_t>& actual = gpu.goldenImages.at(frame);
        const auto pixelsOf = [width = gpu.width](const std::vector<uint32_t>& pixels) {
            return [&pixels, width](int32_t x, int32_t y) {
                const uint32_t argb = pixels[size_t(y) * size_t(width) + size_t(x)];
                return std::array<int32_t, 3>{channel(argb, 16), channel(argb, 8), channel(argb, 0)};
            };
        };
        const testsupport::FrameDifference difference =
            testsupport::compareGpuFrame(pixelsOf(expected), pixelsOf(actual), gpu.width, gpu.height, 8);
        const size_t off = difference.unexplained;
        const bool within = double(off) <= 0.005 * double(actual.size());
        EXPECT_TRUE(within) << movie << " frame " << frame << ": " << off
                            << " pixels differ by more than 8 beyond the edges (" << difference.strict << " in all)";
        if (!within) {
            const std::string name = movie + "-frame-" + std::to_string(frame);
            writePng(expected, gpu.width, gpu.height, name + ".png");
            writePng(actual, gpu.width, gpu.height, name + ".actual.png");
        }
    }
}

// The render movie, the multiply layer's sprite and the two texts included.
TEST_F(RenderMoviePlayTest, TheGpuModeFramesMatchTheSoftwareOnesWithinTheTolerance)
{
    const RenderRun software = play({});
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    platform::Bundle::main().overrideInfoValue("renderMode", platform::PlistValue::string("gpu"));
    const RenderRun gpu = play({});
    platform::Bundle::main().overrideInfoValue("renderMode", std::nullopt);
    if (!gpu.gpu)
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    expectGpuFramesMatchSoftware(software, gpu, "render");
}

// The filters movie's cached and filtered sprites: on the GPU each cache is a render
// target drawn through the GPU filters, in software a bitmap through the software ones.
TEST_F(RenderMoviePlayTest, TheFilteredSpritesOnTheGpuMatchTheSoftwareOnesWithinTheTolerance)
{
    RunSettings settings;
    settings.movie = TARMO_FILTERS_MOVIE;
    const RenderRun software = play(settings);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    platform::Bundle::main().overrideInfoValue("renderMode", platform::PlistValue::string("gpu"));
    const RenderRun gpu = play(settings);
    platform::Bundle::main().overrideInfoValue("renderMode", std::nullopt);
    if (!gpu.gpu)
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    expectGpuFramesMatchSoftware(software, gpu, "filters");
}

TEST_F(RenderMoviePlayTest, ChosenFramesMatchTheirGoldenRunAfterRunAndInOneOrFourBands)
{
    const RenderRun first = play({});
    const std::string lines = goldenLines(first);
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), std::ssize(kGoldenFrames));
    const std::string path = TARMO_HOST_GOLDEN_DIR "/render-frames.txt";
    if (std::getenv("TARMO_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << lines;
    } else {
        const swftest::Bytes expected = swftest::readFile(path);
        const std::string held(expected.begin(), expected.end());
        EXPECT_EQ(held, lines) << path;
        for (const auto& [frame, pixels] : first.goldenImages) {
            const std::string line = "frame " + std::to_string(frame) + " ";
            const size_t at = lines.find(line);
            if (at != std::string::npos && held.find(lines.substr(at, lines.find('\n', at) - at + 1)) == std::string::npos)
                writePng(pixels, first.width, first.height, "render-frame-" + std::to_string(frame) + ".png");
        }
    }
    EXPECT_EQ(play({}).frames, first.frames) << "run after run";
    const RenderRun whole = play({true, 0});
    EXPECT_EQ(play({true, 1}).frames, whole.frames) << "one band";
    EXPECT_EQ(play({true, 4}).frames, whole.frames) << "four bands";
}

TEST_F(RenderMoviePlayTest, DrawingOnlyTheDirtyRectanglesGivesTheWholeDrawingOnEveryFrame)
{
    const RenderRun dirty = play({});
    const RenderRun whole = play({true, 0});
    ASSERT_GE(dirty.frames.size(), 12u);
    EXPECT_EQ(dirty.frames, whole.frames);
}

TEST_F(RenderMoviePlayTest, TheHitTestFindsTheCirclesSpriteAtItsCentreAndNothingAtItsCorner)
{
    const RenderRun run = play({});
    EXPECT_TRUE(run.hitCircle);
    EXPECT_TRUE(run.missedCorner);
}

} // namespace
