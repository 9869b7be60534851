// The shader builder's stages and texts, the bindings it keeps, and the built program's
// uniform location cache, on the GL test context with its GL calls seen through the
// wrapped table.
#include "render/gpu/shaders/Shader.h"
#include "render/gpu/shaders/ShaderBuilder.h"

#include "testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace render::shaders {

namespace {

using Stage = ShaderGLSL::Stage;

// A stand-in program the test translator knows: its text is the translation.
struct TextProgram {
    ShaderTokenProgram program;
    const char* text;
};

void translateForTest(const ShaderTokenProgram& program, const ShaderTranslationSupport&, ShaderText& out)
{
    out.append(reinterpret_cast<const TextProgram&>(program).text);
}

std::string text(const ShaderText& t)
{
    return t.hasBuffer() ? std::string(t.data(), t.length()) : std::string();
}

constexpr char kVertexBody[] = "gl_Position = vec4(a_position, 0.0, 1.0) * u_scale;\n";

class ShaderTest : public testsupport::GLTestContext {
protected:
    ShaderBuilderGLSL builder() const
    {
        ShaderBuilderGLSL made(m_log->table(), translateForTest);
        made.reset();
        return made;
    }
};

TEST_F(ShaderTest, StagesTakeTextOrATranslationButNeverBoth)
{
    const TextProgram translated{{}, "void main() { gl_FragColor = vec4(1.0); }"};
    const TextProgram nothing{{}, ""};
    const struct {
        const char* what;
        bool translateFirst;
        const TextProgram* program;
        bool translates;
        bool appends;
        ShaderBuilderGLSL::Mode mode;
    } cases[] = {
        {"a translated stage takes no text", true, &translated, true, false, ShaderBuilderGLSL::kTranslated},
        {"an empty translation leaves the stage empty", true, &nothing, false, true, ShaderBuilderGLSL::kText},
        {"a stage of text is not translated", false, &translated, false, true, ShaderBuilderGLSL::kText},
    };
    for (const auto& c : cases) {
        ShaderBuilderGLSL b = builder();
        if (c.translateFirst) {
            EXPECT_EQ(b.translateStage(Stage::kFragment, &c.program->program), c.translates) << c.what;
            EXPECT_EQ(b.appendBody(Stage::kFragment, "x;"), c.appends) << c.what;
        } else {
            EXPECT_EQ(b.appendBody(Stage::kFragment, "x;"), c.appends) << c.what;
            EXPECT_EQ(b.translateStage(Stage::kFragment, &c.program->program), c.translates) << c.what;
        }
        EXPECT_EQ(b.mode(Stage::kFragment), c.mode) << c.what;
        EXPECT_FALSE(b.appendDeclarations(Stage::kVertex, nullptr)) << c.what;
    }
    ShaderBuilderGLSL none(m_log->table(), nullptr);
    none.reset();
    EXPECT_FALSE(none.translateStage(Stage::kFragment, &translated.program)) << "no translator";
    EXPECT_EQ(none.mode(Stage::kFragment), ShaderBuilderGLSL::kEmpty);
}

TEST_F(ShaderTest, BuiltSourcesWrapTextStagesAndEndTranslatedOnesWithANul)
{
    const TextProgram translated{{}, "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n"};
    ShaderBuilderGLSL b = builder();
    ASSERT_TRUE(b.translateStage(Stage::kFragment, &translated.program));
    ASSERT_TRUE(b.appendDeclarations(Stage::kVertex, "attribute vec2 a_position;\n"));
    ASSERT_TRUE(b.appendBody(Stage::kVertex, "gl_Position = vec4(a_position, 0.0, 1.0);\n"));
    std::unique_ptr<ShaderGLSLES2> shader = b.build();
    EXPECT_EQ(text(shader->source(Stage::kFragment)), std::string(translated.text) + '\0');
    EXPECT_EQ(text(shader->source(Stage::kVertex)),
              "attribute vec2 a_position;\nvoid main() {\ngl_Position = vec4(a_position, 0.0, 1.0);\n}");
    // The NUL is no character of GLSL ES: GL is given the text without it.
    EXPECT_NE(shader->fragmentShader(), 0u);

    ShaderBuilderGLSL empty = builder();
    ASSERT_TRUE(empty.appendDeclarations(Stage::kVertex, "uniform vec4 u;\n"));
    ASSERT_TRUE(empty.appendBody(Stage::kVertex, ""));
    std::unique_ptr<ShaderGLSLES2> bare = empty.build();
    EXPECT_EQ(text(bare->source(Stage::kVertex)), "uniform vec4 u;\nvoid main() {\n}");
    EXPECT_FALSE(bare->source(Stage::kFragment).hasBuffer());
}

TEST_F(ShaderTest, WithoutTextBuildMakesNoGLObjectsAndItsSettersAnswerFalse)
{
    ShaderBuilderGLSL b = builder();
    m_log->start();
    std::unique_ptr<ShaderGLSLES2> shader = b.build();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->program(), 0u);
    const float values[16] = {};
    EXPECT_FALSE(shader->setUniform1f("u", 1));
    EXPECT_FALSE(shader->setUniform2f("u", 1, 2));
    EXPECT_FALSE(shader->setUniform4fv("u", values, 1));
    EXPECT_FALSE(shader->setUniformMatrix4fv("u", values, 1));
    EXPECT_FALSE(shader->setUniformColor("u", 1, 2, 3, 4));
    EXPECT_FALSE(shader->setUniform1i("u", 1));
    EXPECT_FALSE(shader->hasUniform("u")) << "no program";
    EXPECT_TRUE(m_log->calls().empty());
}

TEST_F(ShaderTest, BindingsKeepSixtyThreeCharactersAndBuildConsumesOnlyAttributesAndSamplers)
{
    const std::string longName(100, 'n');
    ShaderBuilderGLSL b = builder();
    EXPECT_TRUE(b.addBinding(0, 3, longName.c_str()));
    EXPECT_TRUE(b.addBinding(1, 4, "k1"));
    EXPECT_TRUE(b.addBinding(7, 5, "ignored"));
    EXPECT_TRUE(b.bindAttribute(0, "a_position"));
    EXPECT_TRUE(b.bindSampler(2, "s_texture"));
    ASSERT_EQ(b.bindings(0).size(), 1u);
    EXPECT_EQ(std::string(b.bindings(0)[0].name), longName.substr(0, 63));
    EXPECT_EQ(b.bindings(1).size(), 1u);
    ASSERT_TRUE(b.appendDeclarations(Stage::kVertex, "attribute vec2 a_position;\n"));
    ASSERT_TRUE(b.appendBody(Stage::kVertex, "gl_Position = vec4(a_position, 0.0, 1.0);\n"));
    b.build();
    EXPECT_TRUE(b.attributes().empty());
    EXPECT_TRUE(b.samplers().empty());
    EXPECT_EQ(b.bindings(0).size(), 1u) << "kept until the builder goes";
    EXPECT_EQ(b.mode(Stage::kVertex), ShaderBuilderGLSL::kText) << "the stages stay as they are";
}

TEST_F(ShaderTest, ATwoStageProgramCompilesLinksAndSetsItsSamplers)
{
    ShaderBuilderGLSL b = builder();
    b.appendDeclarations(Stage::kVertex, "attribute vec2 a_position;\nuniform float u_scale;\n");
    b.appendBody(Stage::kVertex, kVertexBody);
    b.appendDeclarations(Stage::kFragment,
                         "precision mediump float;\nuniform sampler2D s_texture;\nuniform vec4 u_colour;\n");
    b.appendBody(Stage::kFragment, "gl_FragColor = texture2D(s_texture, vec2(0.5)) * u_colour;\n");
    b.bindAttribute(0, "a_position");
    b.bindSampler(3, "s_texture");
    std::unique_ptr<ShaderGLSLES2> shader = b.build();
    ASSERT_NE(shader->program(), 0u);
    for (GLuint stage : {shader->vertexShader(), shader->fragmentShader()}) {
        GLint compiled = 0;
        gl().GetShaderiv(stage, GL_COMPILE_STATUS, &compiled);
        EXPECT_TRUE(compiled);
    }
    GLint linked = 0;
    gl().GetProgramiv(shader->program(), GL_LINK_STATUS, &linked);
    EXPECT_TRUE(linked);
    GLint unit = -1;
    const GLint sampler = gl().GetUniformLocation(shader->program(), "s_texture");
    ASSERT_GE(sampler, 0);
    gl().GetUniformiv(shader->program(), sampler, &unit);
    EXPECT_EQ(unit, 3);
    EXPECT_TRUE(shader->hasUniform("u_colour"));
    EXPECT_FALSE(shader->hasUniform("u_missing"));
    EXPECT_TRUE(shader->setUniformColor("u_colour", 255, 0, 0, 255));
    EXPECT_FALSE(shader->setUniform1f("u_missing", 1)) << "no such uniform";

    // A stage that does not compile is dropped silently; the program is kept.
    ShaderBuilderGLSL broken = builder();
    broken.appendBody(Stage::kVertex, "not glsl");
    broken.appendDeclarations(Stage::kFragment, "precision mediump float;\n");
    broken.appendBody(Stage::kFragment, "gl_FragColor = vec4(1.0);\n");
    std::unique_ptr<ShaderGLSLES2> kept = broken.build();
    EXPECT_EQ(kept->vertexShader(), 0u);
    EXPECT_NE(kept->fragmentShader(), 0u);
    EXPECT_NE(kept->program(), 0u);
}

TEST_F(ShaderTest, TheLocationCacheHoldsSixtyFourNamesByAddress)
{
    // 65 uniforms, each used so that none is optimised away.
    std::vector<std::string> names;
    std::string declarations = "precision mediump float;\n";
    std::string sum = "gl_FragColor = vec4(0.0";
    for (int i = 0; i < 65; ++i) {
        names.push_back("u_" + std::to_string(i));
        declarations += "uniform float " + names.back() + ";\n";
        sum += " + " + names.back();
    }
    sum += ");\n";
    ShaderBuilderGLSL b = builder();
    b.appendDeclarations(Stage::kFragment, declarations.c_str());
    b.appendBody(Stage::kFragment, sum.c_str());
    b.appendBody(Stage::kVertex, "gl_Position = vec4(0.0);\n");
    std::unique_ptr<ShaderGLSLES2> shader = b.build();
    ASSERT_NE(shader->program(), 0u);

    m_log->start();
    for (const std::string& name : names)
        EXPECT_TRUE(shader->setUniform1f(name.c_str(), 1)) << name;
    EXPECT_EQ(shader->cachedLocationCount(), 64u);
    EXPECT_EQ(m_log->count("GetUniformLocation"), 65u);
    m_log->start();
    for (const std::string& name : names)
        EXPECT_TRUE(shader->setUniform1f(name.c_str(), 2)) << name;
    EXPECT_EQ(m_log->count("GetUniformLocation"), 1u) << "only the 65th is asked again";
    // The key is the text object: equal characters elsewhere are another entry.
    const std::string copy = names[0];
    m_log->start();
    EXPECT_TRUE(shader->setUniform1f(copy.c_str(), 3));
    EXPECT_EQ(m_log->count("GetUniformLocation"), 1u);

    shader->setLocationCacheEnabled(false);
    EXPECT_EQ(shader->cachedLocationCount(), 0u);
    m_log->start();
    for (int round = 0; round < 2; ++round)
        shader->setUniform1f(names[1].c_str(), 4);
    EXPECT_EQ(m_log->count("GetUniformLocation"), 2u) << "every setter asks GL";
    shader->setLocationCacheEnabled(true);
    shader->setUniform1f(names[1].c_str(), 5);
    EXPECT_EQ(shader->cachedLocationCount(), 1u) << "filled again from empty";
}

} // namespace
} // namespace render::shaders
