// The render interface's programs on Mesa (no framebuffer fetch): one row per family and
// per flag that changes the text, each text compared with its golden file
// (golden/programs/<name>.txt; TARMO_UPDATE_GOLDEN=1 rewrites them) and compiled and
// linked by the driver. Then the program cache: keys, doubling, release.
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/gpu/RenderPrograms.h"

#include "render/gpu/tests/RenderInterfaceFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace render {
namespace {

struct ProgramCase {
    const char* name;
    uint32_t kind;
    uint32_t flags;
};

constexpr ProgramCase kProgramCases[] = {
    {"solid", kSolidFillProgram, 0},
    {"solid_stroke", kSolidFillProgram, kStrokeFlag},
    {"bitmap", kBitmapFillProgram, 0},
    {"bitmap_repeat", kBitmapFillProgram, kRepeatFlag},
    {"bitmap_swap_red_blue", kBitmapFillProgram, kSwapRedBlueFlag},
    {"bitmap_projective", kBitmapFillProgram, kProjectiveFlag},
    {"bitmap_projective_repeat", kBitmapFillProgram, kProjectiveFlag | kRepeatFlag},
    {"bitmap_projective_per_vertex_uv", kBitmapFillProgram, kProjectiveFlag | kPerVertexUVFlag},
    {"bitmap_scale9_stroke_projective", kBitmapFillProgram,
     kScale9Flag | kStrokeFlag | kProjectiveFlag | kScale9MappingFlag},
    {"bitmap_hairline", kBitmapFillProgram, kStrokeFlag | kHairlineFlag},
    {"bitmap_color_transform", kBitmapFillProgram, kColorTransformFlag},
    {"bitmap_alpha_only", kBitmapFillProgram, kColorTransformFlag | kAlphaOnlyTransformFlag},
    {"bitmap_video_opaque", kBitmapFillProgram, kTwoPlaneOpaqueFlag},
    {"bitmap_video_alpha", kBitmapFillProgram, kTwoPlaneAlphaFlag},
    {"bitmap_blend10", kBitmapFillProgram, blendModeFlags(10)},
    {"gradient_linear", kGradientFillProgram, gradientTypeFlags(0)},
    {"gradient_radial", kGradientFillProgram, gradientTypeFlags(1)},
    {"gradient_focal", kGradientFillProgram, gradientTypeFlags(2)},
    {"gradient_scale9", kGradientFillProgram, kScale9Flag},
    {"canvas_region", kCanvasRegionProgram, 0},
    {"canvas_region_transform", kCanvasRegionProgram, kColorTransformFlag | blendModeFlags(3)},
    {"canvas_region_alpha_only", kCanvasRegionProgram, kColorTransformFlag | kAlphaOnlyTransformFlag},
    {"text_quads", kTextQuadProgram, 1},
};

std::string sourceText(const shaders::ShaderGLSLES2& program, int32_t stage)
{
    const shaders::ShaderText& text = program.source(stage);
    return text.hasBuffer() ? std::string(text.data(), text.length()) : std::string();
}

class RenderProgramsTest : public test::RenderInterfaceFixture {
protected:
    void SetUp() override
    {
        RenderInterfaceFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(m_rendering->hasFramebufferFetch()) << "the goldens are the texts without framebuffer fetch";
    }

    shaders::ShaderGLSLES2* program(const ProgramCase& c)
    {
        switch (c.kind) {
        case kCanvasRegionProgram:
            return m_rendering->canvasRegionProgram(c.flags);
        case kTextQuadProgram:
            m_rendering->setTextBlendMode(int32_t(c.flags));
            return m_rendering->textQuadProgram();
        default:
            return m_rendering->fillProgram(c.kind, c.flags);
        }
    }

    bool compiledAndLinked(const shaders::ShaderGLSLES2& program) const
    {
        GLint fragment = 0, vertex = 0, linked = 0;
        gl().GetShaderiv(program.fragmentShader(), GL_COMPILE_STATUS, &fragment);
        gl().GetShaderiv(program.vertexShader(), GL_COMPILE_STATUS, &vertex);
        gl().GetProgramiv(program.program(), GL_LINK_STATUS, &linked);
        return fragment == GL_TRUE && vertex == GL_TRUE && linked == GL_TRUE;
    }
};

TEST_F(RenderProgramsTest, EveryProgramTextEqualsItsGoldenAndLinks)
{
    const bool update = std::getenv("TARMO_UPDATE_GOLDEN") != nullptr;
    for (const ProgramCase& c : kProgramCases) {
        SCOPED_TRACE(c.name);
        shaders::ShaderGLSLES2* built = program(c);
        ASSERT_NE(built, nullptr);
        const std::string text = "-- vertex --\n" + sourceText(*built, shaders::ShaderGLSL::kVertex) +
                                 "\n-- fragment --\n" + sourceText(*built, shaders::ShaderGLSL::kFragment) + "\n";
        const std::string golden = std::string(TARMO_GOLDEN_DIR) + "/programs/" + c.name + ".txt";
        if (update) {
            std::ofstream(golden, std::ios::binary) << text;
        } else {
            std::ifstream in(golden, std::ios::binary);
            ASSERT_TRUE(in) << "missing " << golden;
            std::stringstream expected;
            expected << in.rdbuf();
            EXPECT_EQ(text, expected.str()) << "differs from " << golden;
        }
        EXPECT_TRUE(compiledAndLinked(*built));
    }
}

TEST_F(RenderProgramsTest, KeysSeparateBlendModesAndHairlinesHaveNoNormal)
{
    shaders::ShaderGLSLES2* normal = m_rendering->fillProgram(kSolidFillProgram, blendModeFlags(1));
    shaders::ShaderGLSLES2* multiply = m_rendering->fillProgram(kSolidFillProgram, blendModeFlags(3));
    EXPECT_NE(normal, multiply);
    EXPECT_EQ(m_rendering->fillProgram(kSolidFillProgram, blendModeFlags(1)), normal);

    shaders::ShaderGLSLES2* hairline = m_rendering->fillProgram(kBitmapFillProgram, kStrokeFlag | kHairlineFlag);
    shaders::ShaderGLSLES2* stroke = m_rendering->fillProgram(kBitmapFillProgram, kStrokeFlag);
    EXPECT_EQ(gl().GetAttribLocation(hairline->program(), "a_normal"), -1);
    EXPECT_EQ(gl().GetAttribLocation(stroke->program(), "a_normal"), 1);
    // The hairline's coordinates still come from world positions.
    EXPECT_NE(sourceText(*hairline, shaders::ShaderGLSL::kVertex).find("u_textureMatrix * world_pos"),
              std::string::npos);

    // A solid hairline builds the solid fill's text, so it shares the fill's program; a
    // solid stroke with its extrusion does not.
    for (const int32_t mode : {0, 1, 3}) {
        shaders::ShaderGLSLES2* fill = m_rendering->fillProgram(kSolidFillProgram, blendModeFlags(mode));
        EXPECT_EQ(m_rendering->fillProgram(kSolidFillProgram, kStrokeFlag | kHairlineFlag | blendModeFlags(mode)),
                  fill)
            << "mode " << mode;
        EXPECT_NE(m_rendering->fillProgram(kSolidFillProgram, kStrokeFlag | blendModeFlags(mode)), fill)
            << "mode " << mode;
        const std::unique_ptr<shaders::ShaderGLSLES2> own = programs::buildFillProgram(
            gl(), false, kSolidFillProgram, kStrokeFlag | kHairlineFlag | blendModeFlags(mode));
        ASSERT_TRUE(own);
        for (const auto stage : {shaders::ShaderGLSL::kVertex, shaders::ShaderGLSL::kFragment})
            EXPECT_EQ(sourceText(*own, stage), sourceText(*fill, stage)) << "mode " << mode;
    }
}

TEST_F(RenderProgramsTest, BlendCodeWithFramebufferFetch)
{
    // The texts a driver with framebuffer fetch gets; Mesa has none, so they are only read.
    shaders::ShaderBuilderGLSL builder(gl());
    const auto fragment = [&](int32_t mode) {
        builder.reset();
        programs::appendBlendStage(builder, true, mode);
        const auto& declarations = builder.declarations(shaders::ShaderGLSL::kFragment);
        const auto& body = builder.body(shaders::ShaderGLSL::kFragment);
        return std::pair(std::string(declarations.data() ? declarations.data() : "", declarations.length()),
                         std::string(body.data() ? body.data() : "", body.length()));
    };
    EXPECT_EQ(fragment(0), std::pair(std::string(), std::string()));
    const auto [extension, multiply] = fragment(3);
    EXPECT_EQ(extension, "#extension GL_NV_shader_framebuffer_fetch : enable\n");
    EXPECT_EQ(multiply.substr(0, 28), "float sa = 1.0 - cur_color.a");
    EXPECT_EQ(fragment(15), std::pair(extension, std::string()));
}

TEST_F(RenderProgramsTest, CacheDoublesAtHalfLoadAndFindsEveryProgram)
{
    const shaders::ProgramCache& cache = m_rendering->programCache();
    EXPECT_EQ(cache.bucketCount(), 16u);
    std::vector<shaders::ShaderGLSLES2*> built;
    for (int32_t mode = 0; mode < 20; ++mode)
        built.push_back(m_rendering->fillProgram(kSolidFillProgram, blendModeFlags(mode)));
    EXPECT_EQ(cache.count(), 20u);
    // Doubled at 8 entries (16 buckets) and at 16 (32).
    EXPECT_EQ(cache.bucketCount(), 64u);
    for (int32_t mode = 0; mode < 20; ++mode)
        EXPECT_EQ(m_rendering->lookupProgram({kSolidFillProgram, blendModeFlags(mode), m_rendering.get()}),
                  built[size_t(mode)]);
    EXPECT_EQ(m_rendering->lookupProgram({kSolidFillProgram, 0, nullptr}), nullptr) << "another owner";

    // An entry with words matches only a key with the same words.
    const uint32_t words[] = {7, 9};
    m_rendering->insertProgram({kBitmapFillProgram, 0, this, words, 2}, std::make_unique<shaders::ShaderGLSLES2>(gl()));
    EXPECT_NE(m_rendering->lookupProgram({kBitmapFillProgram, 0, this, words, 2}), nullptr);
    EXPECT_EQ(m_rendering->lookupProgram({kBitmapFillProgram, 0, this, words, 1}), nullptr);
    EXPECT_EQ(m_rendering->lookupProgram({kBitmapFillProgram, 0, this}), nullptr);
    EXPECT_EQ(m_rendering->insertProgram({kBitmapFillProgram, 1, this}, nullptr), nullptr);
    EXPECT_EQ(cache.count(), 21u);

    m_rendering->releaseResources();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bucketCount(), 16u);
    EXPECT_EQ(m_rendering->lookupProgram({kSolidFillProgram, 0, m_rendering.get()}), nullptr);
}

TEST(ColorTransformTest, AlphaOnlyNeedsUnitColoursAndNoOffsets)
{
    ColorTransform t;
    t.alphaMultiplier = 128;
    EXPECT_TRUE(scalesAlphaOnly(t));
    t.alphaMultiplier = -1; // read unsigned: above 256
    EXPECT_FALSE(scalesAlphaOnly(t));
    t.alphaMultiplier = 256;
    t.blueOffset = 1;
    EXPECT_FALSE(scalesAlphaOnly(t));
}

} // namespace
} // namespace render
