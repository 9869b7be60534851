// The render interface on the GL test context, its GL calls seen through the wrapped
// function table: passes and their scissor, the blend states by key, the lazy clears,
// the depth guard, the stencil bits of nested masks, the shared offscreen framebuffer,
// targets whose GL side goes mid-pass, the view transform and the texture registry. Drawing is a plain solid program of the
// test's own, since the renderer's programs come later; results are read back.
#include "render/gpu/GPUShape.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/gpu/shaders/ShaderBuilder.h"

#include "testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace render {
namespace {

constexpr int32_t kTwips = 20;
constexpr char kColourUniform[] = "u_colour";
constexpr char kDepthUniform[] = "u_depth";

class Opengles2RenderInterfaceTest : public testsupport::GLTestContext {
protected:
    void SetUp() override
    {
        GLTestContext::SetUp();
        if (HasFatalFailure())
            return;
        m_rendering = std::make_unique<Opengles2RenderInterface>(*m_owner);
        ASSERT_TRUE(m_rendering->init());
        m_owner->renderInterface = m_rendering.get();
        m_rendering->setCoordinateScale(kTwips);
    }
    void TearDown() override
    {
        m_program.reset();
        m_rendering.reset();
        if (m_surfaceFramebuffer) {
            gl().DeleteFramebuffers(1, &m_surfaceFramebuffer);
            gl().DeleteRenderbuffers(1, &m_surfaceRenderbuffer);
        }
        GLTestContext::TearDown();
    }

    // The solid program: positions in twips through "u_viewTransform", a depth and a
    // premultiplied colour of its own.
    shaders::ShaderGLSLES2& program()
    {
        if (!m_program) {
            shaders::ShaderBuilderGLSL builder(m_log->table());
            builder.reset();
            builder.appendDeclarations(shaders::ShaderGLSL::kVertex,
                                       "attribute vec2 a_position;\nuniform vec4 u_viewTransform;\n"
                                       "uniform float u_depth;\n");
            builder.appendBody(shaders::ShaderGLSL::kVertex,
                               "gl_Position = vec4(a_position * u_viewTransform.xy + u_viewTransform.zw, "
                               "u_depth, 1.0);\n");
            builder.appendDeclarations(shaders::ShaderGLSL::kFragment,
                                       "precision mediump float;\nuniform vec4 u_colour;\n");
            builder.appendBody(shaders::ShaderGLSL::kFragment, "gl_FragColor = u_colour;\n");
            builder.bindAttribute(0, "a_position");
            m_program = builder.build();
        }
        return *m_program;
    }

    // Triangles given in pixels, drawn in twips at the render interface's depth.
    void drawTriangles(const std::vector<float>& pixels, std::array<float, 4> colour)
    {
        std::vector<float> twips(pixels);
        for (float& value : twips)
            value *= float(kTwips);
        shaders::ShaderGLSLES2& solid = program();
        solid.use();
        m_rendering->setViewTransform(solid);
        solid.setUniform4fv(kColourUniform, colour.data(), 1);
        solid.setUniform1f(kDepthUniform, m_rendering->depthValue());
        gl().EnableVertexAttribArray(0);
        gl().VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, twips.data());
        gl().DrawArrays(GL_TRIANGLES, 0, GLsizei(twips.size() / 2));
        gl().DisableVertexAttribArray(0);
    }
    void drawRect(float x0, float y0, float x1, float y1, std::array<float, 4> colour)
    {
        drawTriangles({x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1}, colour);
    }

    // The screen: a layer target drawing into a framebuffer that stands for the surface's.
    std::unique_ptr<OpenGLES2CompositingCanvas> makeLayer()
    {
        gl().GenRenderbuffers(1, &m_surfaceRenderbuffer);
        gl().BindRenderbuffer(GL_RENDERBUFFER, m_surfaceRenderbuffer);
        gl().RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kTargetWidth, kTargetHeight);
        gl().GenFramebuffers(1, &m_surfaceFramebuffer);
        gl().BindFramebuffer(GL_FRAMEBUFFER, m_surfaceFramebuffer);
        gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_surfaceRenderbuffer);
        gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
        m_owner->surfaceFramebuffer = m_surfaceFramebuffer;
        auto layer = std::make_unique<OpenGLES2CompositingCanvas>(
            *m_owner, nullptr, kTargetWidth, kTargetHeight,
            OpenGLES2Canvas::kScreenTarget | OpenGLES2Canvas::kFramebufferTarget);
        EXPECT_TRUE(layer->createGLObjects());
        return layer;
    }

    // The red channel of the target's texture at (x, y), y counted from the bottom.
    static uint8_t red(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        return pixels[size_t(y * kTargetWidth + x) * 4];
    }
    std::vector<uint8_t> targetPixels() const { return readTexture(m_target->texture(), kTargetWidth, kTargetHeight); }
    std::vector<uint8_t> surfacePixels() const
    {
        std::vector<uint8_t> pixels(size_t(kTargetWidth) * kTargetHeight * 4);
        gl().BindFramebuffer(GL_FRAMEBUFFER, m_surfaceFramebuffer);
        gl().ReadPixels(0, 0, kTargetWidth, kTargetHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    std::unique_ptr<Opengles2RenderInterface> m_rendering;
    std::unique_ptr<shaders::ShaderGLSLES2> m_program;
    GLuint m_surfaceFramebuffer = 0;
    GLuint m_surfaceRenderbuffer = 0;
};

TEST_F(Opengles2RenderInterfaceTest, APassScissorsItsRectangleAndRefusesOneOutsideTheTarget)
{
    m_log->start();
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 2, 3, 10, 7));
    EXPECT_TRUE(m_log->sent("Scissor", {2, 3, 8, 4}));
    EXPECT_TRUE(m_rendering->copyBackPending());
    m_log->start();
    EXPECT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, 1, 1));
    EXPECT_EQ(m_log->calls().size(), 0u) << "the current target: nothing is sent";
    m_rendering->endRender();

    EXPECT_FALSE(m_rendering->beginRender(m_target.get(), kTargetWidth + 4, 0, kTargetWidth + 8, 4));
    EXPECT_TRUE(m_log->sent("Scissor", {0, 0, 0, 0})) << "an empty scissor";
    EXPECT_EQ(m_rendering->currentTarget(), nullptr) << "a refused pass leaves no target";
    EXPECT_FALSE(m_rendering->copyBackPending());

    std::unique_ptr<OpenGLES2CompositingCanvas> layer = makeLayer();
    m_log->start();
    ASSERT_TRUE(m_rendering->beginRender(layer.get(), 2, 3, 10, 7));
    EXPECT_TRUE(m_log->sent("Scissor", {2, kTargetHeight - 7, 8, 4})) << "the layer's rows run top-down";
    EXPECT_TRUE(m_log->sent("BindFramebuffer", {GL_FRAMEBUFFER, double(m_surfaceFramebuffer)}));
    EXPECT_FALSE(m_rendering->copyBackPending());
    m_rendering->endRender();
}

TEST_F(Opengles2RenderInterfaceTest, BlendModesShareTheirGLStatesByKey)
{
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    EXPECT_FALSE(m_rendering->hasFramebufferFetch()) << "Mesa has no framebuffer fetch";
    const struct {
        std::vector<int32_t> modes;
        std::vector<double> functions;
        double equation;
    } groups[] = {
        {{1, 2, 14}, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, GL_FUNC_ADD},
        {{3, 6, 13}, {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, GL_FUNC_ADD},
        {{4, 5, 8}, {GL_ONE, GL_ONE, GL_ONE, GL_ONE}, GL_FUNC_ADD},
        {{9}, {GL_ONE, GL_ONE, GL_ONE, GL_ONE}, GL_FUNC_REVERSE_SUBTRACT},
        {{7}, {GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, GL_FUNC_ADD},
        {{10}, {GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, GL_FUNC_ADD},
        {{12}, {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA}, GL_FUNC_ADD},
        {{11}, {GL_ZERO, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA}, GL_FUNC_ADD},
    };
    for (const auto& group : groups) {
        m_rendering->setBlendMode(0);
        m_log->start();
        for (int32_t mode : group.modes) {
            m_rendering->setBlendMode(mode);
            m_rendering->setBlendMode(mode);
        }
        EXPECT_EQ(m_log->count("BlendFuncSeparate"), 1u) << "mode " << group.modes[0];
        EXPECT_TRUE(m_log->sent("BlendFuncSeparate", group.functions)) << "mode " << group.modes[0];
        EXPECT_TRUE(m_log->sent("BlendEquationSeparate", {group.equation, GL_FUNC_ADD})) << "mode " << group.modes[0];
        EXPECT_TRUE(m_log->sent("Enable", {GL_BLEND})) << "mode " << group.modes[0];
    }
    for (int32_t off : {0, 15, 40}) {
        m_rendering->setBlendMode(1);
        m_log->start();
        m_rendering->setBlendMode(off);
        EXPECT_TRUE(m_log->sent("Disable", {GL_BLEND})) << "mode " << off;
        EXPECT_EQ(m_log->count("Enable"), 0u) << "mode " << off;
    }
    m_rendering->endRender();
}

TEST_F(Opengles2RenderInterfaceTest, ClearsOnlyDirtyDepthAndStencilAndBothWhenEitherIsAsked)
{
    const struct {
        const char* what;
        bool colour, depth, stencil;
        double mask;
    } steps[] = {
        {"depth only clears the dirty stencil too", false, true, false, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT},
        {"both clean: nothing", false, true, true, 0},
        {"colour alone", true, false, true, GL_COLOR_BUFFER_BIT},
    };
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    for (const auto& step : steps) {
        m_log->start();
        m_rendering->clear(0xFF000000, step.colour, step.depth, step.stencil);
        if (step.mask == 0) {
            EXPECT_EQ(m_log->count("Clear"), 0u) << step.what;
        } else {
            EXPECT_EQ(m_log->count("Clear"), 1u) << step.what;
            EXPECT_TRUE(m_log->sent("Clear", {step.mask})) << step.what;
        }
    }
    m_rendering->endRender();
}

TEST_F(Opengles2RenderInterfaceTest, TheDepthGuardClearsAfterAThousandDrawsAndBlendsAStrokeOnce)
{
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    int32_t draws = 0;
    while (double(m_rendering->depthValue()) <= Opengles2RenderInterface::kDepthLimit && draws < 2000) {
        m_rendering->setDepthMasking(true);
        ++draws;
    }
    EXPECT_GE(draws, 990);
    EXPECT_LE(draws, 1000);
    m_log->start();
    m_rendering->setDepthMasking(true);
    EXPECT_TRUE(m_log->sent("Clear", {GL_DEPTH_BUFFER_BIT})) << "past the limit the depth buffer is cleared";
    EXPECT_FLOAT_EQ(m_rendering->depthValue(), 0.001f);
    m_rendering->setDepthMasking(false);

    // Two triangles of one translucent stroke meet over the middle column; guarded, the
    // overlap blends once, unguarded twice.
    m_rendering->clear(0, true, false, false);
    m_rendering->setBlendMode(1);
    const std::array<float, 4> halfRed = {0.5f, 0, 0, 0.5f};
    const std::vector<float> stroke = {0, 0, 10, 0, 10, 8, 6, 0, 16, 0, 16, 8};
    m_rendering->setDepthMasking(true);
    drawTriangles(stroke, halfRed);
    m_rendering->setDepthMasking(false);
    std::vector<float> unguarded(stroke);
    for (size_t i = 1; i < unguarded.size(); i += 2)
        unguarded[i] += 8;
    drawTriangles(unguarded, halfRed);
    m_rendering->endRender();
    const std::vector<uint8_t> pixels = targetPixels();
    EXPECT_NEAR(red(pixels, 9, 1), 128, 2) << "guarded overlap";
    EXPECT_NEAR(red(pixels, 3, 1), 128, 2) << "guarded, one triangle";
    EXPECT_NEAR(red(pixels, 9, 9), 191, 2) << "unguarded overlap";
}

TEST_F(Opengles2RenderInterfaceTest, EightMasksUseOneStencilBitEachAndANinthChangesNoStencilState)
{
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    m_rendering->clear(0, true, false, false);
    // Level i covers the whole target except column i: content inside all eight shows
    // only in columns 8 to 15.
    const std::array<float, 4> black = {0, 0, 0, 1};
    for (int32_t level = 0; level < 8; ++level) {
        m_log->start();
        m_rendering->beginMask();
        EXPECT_TRUE(m_rendering->isDrawingMask());
        const double bit = double(1 << level);
        EXPECT_TRUE(m_log->sent("StencilMask", {bit})) << "level " << level;
        EXPECT_TRUE(m_log->sent("StencilFunc", {GL_ALWAYS, bit, bit})) << "level " << level;
        EXPECT_TRUE(m_log->sent("StencilOp", {GL_REPLACE, GL_REPLACE, GL_REPLACE})) << "level " << level;
        drawRect(0, 0, float(level), kTargetHeight, black);
        drawRect(float(level + 1), 0, kTargetWidth, kTargetHeight, black);
        m_log->start();
        m_rendering->endMask();
        const double bits = double((2 << level) - 1);
        EXPECT_TRUE(m_log->sent("StencilFunc", {GL_EQUAL, bits, bits})) << "level " << level;
    }
    EXPECT_EQ(m_rendering->getMaskDepth(), 8);

    m_log->start();
    m_rendering->beginMask();
    drawRect(0, 0, 9, kTargetHeight, black);
    m_rendering->endMask();
    const std::array<float, 4> red = {1, 0, 0, 1};
    drawRect(0, 0, kTargetWidth, kTargetHeight, red);
    for (const char* stencil : {"StencilMask", "StencilFunc", "StencilOp"})
        EXPECT_EQ(m_log->count(stencil), 0u) << "the ninth level sends no " << stencil;
    EXPECT_FALSE(m_log->sent("Enable", {GL_STENCIL_TEST}));
    EXPECT_EQ(m_rendering->getMaskDepth(), 9);

    m_log->start();
    m_rendering->popMask();
    EXPECT_TRUE(m_log->sent("StencilMask", {0xFF}));
    EXPECT_TRUE(m_log->sent("StencilFunc", {GL_EQUAL, 0xFF, 0xFF})) << "the test on bits 0 to 7 again";
    for (int32_t level = 0; level < 8; ++level)
        m_rendering->popMask();
    EXPECT_EQ(m_rendering->getMaskDepth(), 0);
    m_rendering->endRender();

    const std::vector<uint8_t> pixels = targetPixels();
    for (int32_t x = 0; x < kTargetWidth; ++x)
        EXPECT_EQ(this->red(pixels, x, 5), x >= 8 ? 255 : 0) << "column " << x;
}

TEST_F(Opengles2RenderInterfaceTest, TheOffscreenFramebufferGrowsInPowersOfTwoAndServesOnePassAtATime)
{
    const struct {
        int32_t width, height;
        int32_t framebufferWidth, framebufferHeight;
    } targets[] = {{20, 100, 32, 128}, {64, 64, 64, 128}, {8, 8, 64, 128}};
    for (const auto& t : targets) {
        OpenGLES2CompositingCanvas target(*m_owner, nullptr, t.width, t.height, kOffscreenTargetFlags);
        ASSERT_TRUE(target.createGLObjects());
        ASSERT_TRUE(m_rendering->beginRender(&target, 0, 0, t.width, t.height)) << t.width << "x" << t.height;
        EXPECT_EQ(m_rendering->offscreenWidth(), t.framebufferWidth) << t.width << "x" << t.height;
        EXPECT_EQ(m_rendering->offscreenHeight(), t.framebufferHeight) << t.width << "x" << t.height;
        m_rendering->endRender();
    }

    // A second offscreen target inside the pass is refused; the first is copied back.
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    m_rendering->clear(0xFF00FF00, true, false, false);
    OpenGLES2CompositingCanvas nested(*m_owner, nullptr, 8, 8, kOffscreenTargetFlags);
    ASSERT_TRUE(nested.createGLObjects());
    EXPECT_FALSE(m_rendering->bindTarget(&nested));
    GLint bound = -1;
    gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(m_rendering->currentTarget(), m_target.get());
    m_rendering->endRender();
    const std::vector<uint8_t> pixels = targetPixels();
    EXPECT_EQ(pixels[size_t(5 * kTargetWidth + 5) * 4 + 1], 255) << "the first pass's green";
}

TEST_F(Opengles2RenderInterfaceTest, ATargetWhoseGLSideGoesMidPassIsNoLongerCurrent)
{
    // How a bitmap's canvas loses its GL side while a pass draws into it: it is deleted,
    // it releases its objects, or the display context that made it goes and detaches it.
    enum class Goes { Deleted, Released, Detached };
    const struct {
        Goes goes;
        uint32_t flags;
        const char* name;
    } cases[] = {
        {Goes::Deleted, kOffscreenTargetFlags, "deleted offscreen target"},
        {Goes::Deleted, OpenGLES2Canvas::kFramebufferTarget, "deleted framebuffer target"},
        {Goes::Released, kOffscreenTargetFlags, "released offscreen target"},
        {Goes::Detached, kOffscreenTargetFlags, "detached offscreen target"},
    };
    for (const auto& c : cases) {
        auto bitmap = std::make_unique<OpenGLES2CompositingCanvas>(*m_owner, nullptr, 8, 8, c.flags);
        ASSERT_TRUE(bitmap->createGLObjects()) << c.name;
        ASSERT_TRUE(m_rendering->beginRender(bitmap.get(), 0, 0, 8, 8)) << c.name;
        m_rendering->clear(0xFF00FF00, true, false, false);
        if (c.goes == Goes::Deleted)
            bitmap.reset();
        else if (c.goes == Goes::Released)
            bitmap->releaseGLObjects();
        else
            m_owner->detachAll();
        EXPECT_EQ(m_rendering->currentTarget(), nullptr) << c.name;
        EXPECT_FALSE(m_rendering->copyBackPending()) << c.name << ": nothing is copied into a gone texture";
        m_rendering->endRender();

        // The next pass binds its own target.
        OpenGLES2CompositingCanvas next(*m_owner, nullptr, 8, 8, kOffscreenTargetFlags);
        ASSERT_TRUE(next.createGLObjects()) << c.name;
        ASSERT_TRUE(m_rendering->beginRender(&next, 0, 0, 8, 8)) << c.name;
        EXPECT_EQ(m_rendering->currentTarget(), &next) << c.name;
        m_rendering->clear(0xFFFF0000, true, false, false);
        m_rendering->endRender();
        EXPECT_EQ(readTexture(next.texture(), 8, 8)[0], 255) << c.name << ": the next pass's red";
    }

    // The render interface goes first: its target outlives it and never reaches it.
    auto kept = std::make_unique<OpenGLES2CompositingCanvas>(*m_owner, nullptr, 8, 8, kOffscreenTargetFlags);
    ASSERT_TRUE(kept->createGLObjects());
    ASSERT_TRUE(m_rendering->beginRender(kept.get(), 0, 0, 8, 8));
    m_owner->renderInterface = nullptr;
    m_rendering.reset();
    kept.reset();
}

TEST_F(Opengles2RenderInterfaceTest, TheViewTransformPlacesTwipsOnTheTargetsPixels)
{
    std::unique_ptr<OpenGLES2CompositingCanvas> layer = makeLayer();
    const std::array<float, 4> red = {1, 0, 0, 1};
    // A quad from (5, 3) to (7, 5) in pixels, with the whole target and with a viewport
    // of its own, which changes nothing of where the quad lands.
    for (const bool offset : {false, true}) {
        for (OpenGLES2CompositingCanvas* target : {m_target.get(), layer.get()}) {
            const bool isLayer = target == layer.get();
            ASSERT_TRUE(m_rendering->beginRender(target, 0, 0, kTargetWidth, kTargetHeight));
            m_rendering->clear(0, true, false, false);
            if (offset)
                m_rendering->setViewport(4, 2, 8, 12);
            drawRect(5, 3, 7, 5, red);
            m_rendering->endRender();
            const std::vector<uint8_t> read = isLayer ? surfacePixels() : targetPixels();
            for (int32_t y = 0; y < kTargetHeight; ++y) {
                // GL rows count from the bottom; the layer's rows from the top.
                const int32_t row = isLayer ? kTargetHeight - 1 - y : y;
                for (int32_t x = 0; x < kTargetWidth; ++x) {
                    const bool inside = x >= 5 && x < 7 && row >= 3 && row < 5;
                    EXPECT_EQ(this->red(read, x, y), inside ? 255 : 0)
                        << (isLayer ? "layer " : "offscreen ") << (offset ? "viewport " : "") << x << "," << row;
                }
            }
        }
    }
}

class CountingTexture final : public IGPUTextureInterface {
public:
    bool bindTexture(IGPURenderInterface*, int32_t, int32_t) override { return false; }
    void unbindTexture(IGPURenderInterface*, int32_t) override {}
    void releaseTexture(IGPURenderInterface* renderInterface, bool) override
    {
        ++releases;
        releasedWith = renderInterface;
        if (alsoUnregister && owner)
            owner->unregisterTexture(alsoUnregister);
    }
    int32_t getTextureWidth() const override { return 1; }
    int32_t getTextureHeight() const override { return 1; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override { return 0; }

    int releases = 0;
    IGPURenderInterface* releasedWith = reinterpret_cast<IGPURenderInterface*>(1);
    IGPURenderInterface* owner = nullptr;
    IGPUTextureInterface* alsoUnregister = nullptr;
};

TEST_F(Opengles2RenderInterfaceTest, TheTextureRegistryListsOnceAndSkipsWhatGoesWhileItIsDestroyed)
{
    CountingTexture first, second;
    m_rendering->registerTexture(&first);
    m_rendering->registerTexture(&first);
    m_rendering->registerTexture(&second);
    EXPECT_EQ(m_rendering->registeredTextures().size(), 2u);
    EXPECT_TRUE(m_rendering->isTextureRegistered(&second));
    m_rendering->releaseResources();
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(first.releasedWith, m_rendering.get()) << "released with the interface: kept";
    EXPECT_EQ(m_rendering->registeredTextures().size(), 2u);
    m_rendering->unregisterTexture(&first);
    EXPECT_FALSE(m_rendering->isTextureRegistered(&first));
    EXPECT_EQ(m_rendering->registeredTextures().size(), 1u);

    // The last is released first; as it goes it takes the other out of the registry,
    // which only blanks its entry now and is skipped.
    m_rendering->unregisterTexture(&second);
    first.releases = second.releases = 0;
    auto dying = std::make_unique<Opengles2RenderInterface>(*m_owner);
    ASSERT_TRUE(dying->init());
    dying->registerTexture(&first);
    dying->registerTexture(&second);
    second.owner = dying.get();
    second.alsoUnregister = &first;
    dying.reset();
    EXPECT_EQ(second.releases, 1);
    EXPECT_EQ(second.releasedWith, nullptr) << "the interface goes: the texture's GL object with it";
    EXPECT_EQ(first.releases, 0) << "its entry was blanked";
}

TEST_F(Opengles2RenderInterfaceTest, ScaleTextureLimitsFormatsPlayerAndTheCanvasClear)
{
    const struct {
        int32_t scale;
        int32_t log2;
    } scales[] = {{0, 0}, {1, 0}, {2, 1}, {20, 4}, {32, 5}};
    for (const auto& s : scales) {
        m_rendering->setCoordinateScale(s.scale);
        EXPECT_EQ(m_rendering->getCoordinateScale(), s.scale);
        EXPECT_EQ(m_rendering->coordinateScaleLog2(), s.log2) << s.scale;
    }
    GLint largest = 0;
    gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    int32_t width = largest + 10, height = 7;
    m_rendering->clampTextureSize(&width, &height);
    EXPECT_EQ(width, largest);
    EXPECT_EQ(height, 7);
    // The palette layouts take the red/blue swap of 32-bit B, G, R, A.
    for (int32_t format : {0, 3, 10, 11, 12})
        EXPECT_TRUE(m_rendering->formatSwapsRedBlue(format)) << format;
    for (int32_t format : {4, 9, 13, 14, 15, 16, -1, 17})
        EXPECT_FALSE(m_rendering->formatSwapsRedBlue(format)) << format;
    int player = 0;
    m_owner->playerValue = &player;
    EXPECT_EQ(m_rendering->getPlayer(), &player);

    // The canvas's compositing clear goes through the render interface.
    ASSERT_TRUE(m_rendering->beginRender(m_target.get(), 0, 0, kTargetWidth, kTargetHeight));
    m_target->clear(0xFF0000FF);
    m_rendering->endRender();
    const std::vector<uint8_t> pixels = targetPixels();
    EXPECT_EQ(pixels[2], 255) << "blue";
    EXPECT_EQ(pixels[0], 0);
}

TEST_F(Opengles2RenderInterfaceTest, OwnsOneShapeBuilderForItsLife)
{
    IGPUShapeBuilder* builder = m_rendering->getShapeBuilder();
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(m_rendering->getShapeBuilder(), builder);
    builder->beginShape(1, 0);
    builder->setFillStyle1(1, 0);
    builder->lineTo(100, 0);
    builder->lineTo(0, 100);
    std::unique_ptr<IGPUShape> shape = builder->endShape();
    ASSERT_TRUE(shape);
    EXPECT_FALSE(shape->isEmpty());
}

} // namespace
} // namespace render
