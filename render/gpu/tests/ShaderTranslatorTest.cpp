// The shader token translator: the texts of its instructions and declarations, the
// forms written as the token format means them, the programs it refuses, and every text
// it produces compiled by Mesa's GLSL ES compiler.
#include "render/gpu/shaders/ShaderBuilder.h"
#include "render/gpu/shaders/ShaderTranslator.h"
#include "render/gpu/tests/ShaderTokens.h"

#include "testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <string>
#include <vector>

namespace render::shaders {
namespace {

using namespace shadertokens;

uint32_t f(float value)
{
    return std::bit_cast<uint32_t>(value);
}

std::string translate(const std::vector<uint32_t>& tokens, const ShaderTranslationSupport& support)
{
    ShaderText out;
    translateShaderTokensToGlsl({tokens.data(), tokens.size()}, support, out);
    return out.hasBuffer() ? std::string(out.data(), out.length()) : std::string();
}

const ShaderTranslationSupport kEverything{true, true};
const ShaderTranslationSupport kNothing{false, false};

struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
    // Texts the translation contains; none at all for a refusal.
    std::vector<const char*> contains;
    std::vector<const char*> lacks = {};
    ShaderTranslationSupport support = kNothing;
};

const uint32_t kDclTexCoord0Xyz[] = {instr(kDcl, 2), 0x80000000u, dst(kTexCoord, 0, 0x7)};

std::vector<Case> cases()
{
    const uint32_t r0 = dst(kTemp, 0);
    return {
        // Edge cases of the instruction texts.
        {"a move of r0 onto itself writes no statement",
         program({instr(kMov, 2), r0, src(kTemp, 0)}),
         {"highp vec4 r0;\nvoid main(void)\n{\n}\n"}},
        {"a move of r0.y into r0.x",
         program({instr(kMov, 2), dst(kTemp, 0, 0x1), src(kTemp, 0, 0xE5)}),
         {"highp vec4 r0;\n", "r0.r = r0.g;\n"}},
        {"the colour output read as a source needs framebuffer fetch",
         program({instr(kAdd, 3), dst(kColorOut, 0), src(kColorOut, 0), src(kConst, 0)}),
         {"#extension GL_NV_shader_framebuffer_fetch : enable\n", "gl_FragColor = gl_LastFragColor + c0;\n"},
         {},
         kEverything},
        {"without framebuffer fetch the colour output is not read", program({instr(kMov, 2), r0, src(kColorOut, 0)}),
         {}},
        {"a defined constant is no uniform, even when read before its definition",
         program({instr(kAdd, 3), r0, src(kConst, 1), src(kConst, 0), instr(kDef, 5), dst(kConst, 1), f(1), f(0.5f),
                  f(-2), f(1e-7f)}),
         {"const highp vec4 c1 = vec4 (1.0, 0.5, -2.0, 1.0000000116861e-07);\n", "uniform highp vec4 c0;\n",
          "r0 = c1 + c0;\n"},
         {"uniform highp vec4 c1;"}},
        {"a saturated two-component result",
         program({instr(kMov, 2), dst(kTemp, 0, 0x3, 1), src(kConst, 0)}),
         {"r0.rg = clamp(c0.rg, vec2(0.0,0.0), vec2(1.0,1.0));\n"}},
        {"a projected lookup of texture coordinate 0 through a 2D sampler",
         program({kDclTexCoord0Xyz[0], kDclTexCoord0Xyz[1], kDclTexCoord0Xyz[2], instr(kDcl, 2), samplerUsage(2),
                  dst(kSampler, 0), instr(kTex, 3, 1), r0, src(kTexCoord, 0), src(kSampler, 0)}),
         {"varying highp vec3 _TexCoord0;\n", "uniform sampler2D s0;\n", "r0 = texture2DProj(s0, _TexCoord0.xyz);\n"}},
        {"a two-component coordinate is not projected",
         program({instr(kDcl, 2), samplerUsage(2), dst(kSampler, 0), instr(kTex, 3, 1), r0, src(kTexCoord, 0),
                  src(kSampler, 0)}),
         {}},
        {"a comment of three tokens skips exactly three",
         program({comment(3), instr(kMov, 2), r0, src(kConst, 9), instr(kMov, 2), dst(kTemp, 1), src(kConst, 2)}),
         {"r1 = c2;\n"},
         {"c9"}},
        {"a program of no instruction is empty", program({comment(1), 0x12345678}), {}},

        // Source modifiers as their expressions.
        {"bias", program({instr(kMov, 2), r0, src(kConst, 0, kIdentity, 2)}), {"r0 = (c0 - 0.5);\n"}},
        {"negated bias", program({instr(kMov, 2), r0, src(kConst, 0, kIdentity, 3)}), {"r0 = -(c0 - 0.5);\n"}},
        {"sign", program({instr(kMov, 2), r0, src(kConst, 0, kIdentity, 4)}), {"r0 = (2.0 * c0 - 1.0);\n"}},
        {"negated sign", program({instr(kMov, 2), r0, src(kConst, 0, kIdentity, 5)}), {"r0 = -(2.0 * c0 - 1.0);\n"}},
        {"complement", program({instr(kMov, 2), r0, src(kConst, 0, kIdentity, 6)}), {"r0 = (1.0 - c0);\n"}},
        {"times two", program({instr(kMov, 2), r0, src(kConst, 0, kIdentity, 7)}), {"r0 = (2.0 * c0);\n"}},
        {"negated times two", program({instr(kMov, 2), r0, src(kConst, 0, kIdentity, 8)}), {"r0 = -(2.0 * c0);\n"}},
        {"divide by z", program({instr(kMov, 2), dst(kTemp, 0, 0x3), src(kTemp, 1, kIdentity, 9)}),
         {"r0.rg = (r1.rg / r1.b);\n"}},
        {"divide by w", program({instr(kMov, 2), r0, src(kTemp, 1, kIdentity, 10)}), {"r0 = (r1 / r1.a);\n"}},
        {"divide by z of a two-component coordinate",
         program({instr(kMov, 2), dst(kTemp, 0, 0x3), src(kTexCoord, 0, kIdentity, 9)}), {}},
        {"negation and absolute values",
         program({instr(kAdd, 3), r0, src(kConst, 0, kIdentity, 1), src(kConst, 1, 0x1B, 12)}),
         {"r0 = -(c0) + -abs(c1.abgr);\n"}},
        {"logical negation of a float", program({instr(kMov, 2), r0, src(kConst, 0, kIdentity, 13)}), {}},

        // Result modifiers.
        {"shift left", program({instr(kMov, 2), dst(kTemp, 0, 0xF, 0, 1), src(kConst, 0)}), {"r0 = (c0)*2.0;\n"}},
        {"shift right by one", program({instr(kMov, 2), dst(kTemp, 0, 0xF, 0, -1), src(kConst, 0)}),
         {"r0 = (c0)/2.0;\n"}},
        {"shift right by eight, saturated", program({instr(kMov, 2), dst(kTemp, 0, 0x1, 1, -8), src(kConst, 0)}),
         {"r0.r = clamp((c0.r)/256.0, 0.0, 1.0);\n"}},
        {"partial precision is plain parentheses", program({instr(kMov, 2), dst(kTemp, 0, 0xF, 2), src(kConst, 0)}),
         {"r0 = (c0);\n"},
         {"half"}},

        // Arithmetic.
        {"multiply puts the second operand first", program({instr(kMul, 3), r0, src(kConst, 0), src(kConst, 1)}),
         {"r0 = c1 * c0;\n"}},
        {"multiply-add and interpolation",
         program({instr(kMad, 4), dst(kTemp, 0, 0x6), src(kConst, 0), src(kConst, 1), src(kConst, 2), instr(kLrp, 4),
                  dst(kTemp, 1), src(kConst, 0), src(kConst, 1), src(kConst, 2)}),
         {"r0.gb = c0.gb * c1.gb + c2.gb;\n", "r1 = mix(c2, c1, c0);\n"}},
        {"single-operand functions",
         program({instr(kRcp, 2), dst(kTemp, 0, 0x1), src(kConst, 0, replicate(3)), instr(kRsq, 2), dst(kTemp, 1),
                  src(kConst, 0), instr(kExp, 2), dst(kTemp, 2), src(kConst, 0), instr(kLog, 2), dst(kTemp, 3),
                  src(kConst, 0), instr(kFrc, 2), dst(kTemp, 4), src(kConst, 0), instr(kAbs, 2), dst(kTemp, 5),
                  src(kConst, 0), instr(kMin, 3), dst(kTemp, 6), src(kConst, 0), src(kConst, 1), instr(kPow, 3),
                  dst(kTemp, 7), src(kConst, 0), src(kConst, 1)}),
         {"r0.r = 1.0/(c0.a);\n", "r1 = inversesqrt(c0);\n", "r2 = exp2(c0);\n", "r3 = log2(c0);\n",
          "r4 = fract(c0);\n", "r5 = abs(c0);\n", "r6 = min(c0, c1);\n", "r7 = pow(c0, c1);\n"}},
        {"dot products replicate their result",
         program({instr(kDp4, 3), r0, src(kConst, 0), src(kConst, 1), instr(kDp3, 3), dst(kTemp, 1, 0x1),
                  src(kConst, 0), src(kConst, 1), instr(kDp2Add, 4), dst(kTemp, 2, 0x3), src(kConst, 0), src(kConst, 1),
                  src(kConst, 2, replicate(2))}),
         {"r0 = vec4(dot(c0, c1));\n", "r1.r = dot(c0.rgb, c1.rgb);\n", "r2.rg = vec2(dot(c0.rg, c1.rg) + c2.b);\n"}},
        {"a run of dot products stays one statement each",
         program({instr(kDp4, 3), dst(kTemp, 0, 0x1), src(kTemp, 1), src(kConst, 0), instr(kDp4, 3),
                  dst(kTemp, 0, 0x2), src(kTemp, 1), src(kConst, 1), instr(kDp4, 3), dst(kTemp, 0, 0x4), src(kTemp, 1),
                  src(kConst, 2), instr(kDp4, 3), dst(kTemp, 0, 0x8), src(kTemp, 1), src(kConst, 3)}),
         {"r0.r = dot(r1, c0);\n", "r0.a = dot(r1, c3);\n"},
         {"matrixCompMult", "mat"}},
        {"a 4x4 matrix product is four dot products of uniforms",
         program({instr(kM4x4, 3), r0, src(kTemp, 1), src(kConst, 4)}),
         {"r0 = vec4(dot(r1, c4), dot(r1, c5), dot(r1, c6), dot(r1, c7));\n", "uniform highp vec4 c7;\n"},
         {"matrixCompMult", "mat4"}},
        {"a 3x2 matrix product",
         program({instr(kM3x2, 3), dst(kTemp, 0, 0x3), src(kTemp, 1), src(kConst, 0)}),
         {"r0.rg = vec2(dot(r1.rgb, c0.rgb), dot(r1.rgb, c1.rgb));\n"}},
        {"a 4x3 matrix product writes no fourth component",
         program({instr(kM4x3, 3), r0, src(kTemp, 1), src(kConst, 0)}), {}},
        {"cross product, normalisation and sine-cosine",
         program({instr(kCrs, 3), dst(kTemp, 0, 0x7), src(kConst, 0), src(kConst, 1), instr(kCrs, 3),
                  dst(kTemp, 1, 0x2), src(kConst, 0), src(kConst, 1), instr(kNrm, 2), dst(kTemp, 2, 0x7),
                  src(kConst, 0), instr(kNrm, 2), dst(kTemp, 3), src(kConst, 0), instr(kSinCos, 2),
                  dst(kTemp, 4, 0x3), src(kConst, 0, replicate(1))}),
         {"r0.rgb = cross(c0.rgb, c1.rgb);\n", "r1.g = cross(c0.rgb, c1.rgb).g;\n", "r2.rgb = normalize(c0.rgb);\n",
          "r3 = (c0 * inversesqrt(dot(c0.rgb, c0.rgb)));\n", "r4.r = cos(c0.g);\n", "r4.g = sin(c0.g);\n"}},
        {"compare with one tested component",
         program({instr(kCmp, 4), r0, src(kConst, 0, replicate(0)), src(kConst, 1), src(kConst, 2)}),
         {"r0 = (c0.r >= 0.0) ? c1 : c2;\n"}},
        {"compare per component reads the written components",
         program({instr(kCmp, 4), dst(kTemp, 0, 0xA, 1), src(kConst, 0), src(kConst, 1), src(kConst, 2)}),
         {"{ highp float a, b, c, d;\n", "a = clamp((c0.g >= 0.0) ? c1.g : c2.g, 0.0, 1.0);\n",
          "b = clamp((c0.a >= 0.0) ? c1.a : c2.a, 0.0, 1.0);\n", "r0.ga = vec2(a, b); }\n"}},
        {"derivatives with the extension",
         program({instr(kDsx, 2), r0, src(kConst, 0), instr(kDsy, 2), dst(kTemp, 1), src(kConst, 0)}),
         {"#extension GL_OES_standard_derivatives : enable\n", "r0 = dFdx(c0);\n", "r1 = dFdy(c0);\n"},
         {},
         kEverything},
        {"derivatives without the extension", program({instr(kDsx, 2), r0, src(kConst, 0)}), {}},

        // Texturing.
        {"a cube lookup with a bias, masked",
         program({instr(kDcl, 2), 0x80000000u, dst(kTexCoord, 1), instr(kDcl, 2), samplerUsage(3), dst(kSampler, 2),
                  instr(kTex, 3, 2), dst(kTemp, 0, 0x7), src(kTexCoord, 1), src(kSampler, 2)}),
         {"uniform samplerCube s2;\n", "r0.rgb = textureCube(s2, _TexCoord1.xyz, (_TexCoord1).w).rgb;\n"}},
        {"a lookup at a computed coordinate",
         program({instr(kDcl, 2), samplerUsage(2), dst(kSampler, 0), instr(kTex, 3), dst(kColorOut, 0), src(kTemp, 1),
                  src(kSampler, 0)}),
         {"gl_FragColor = texture2D(s0, (r1).xy);\n"}},
        {"a lookup through an undeclared sampler", program({instr(kTex, 3), r0, src(kTexCoord, 0), src(kSampler, 0)}),
         {}},
        {"a volume sampler", program({instr(kDcl, 2), samplerUsage(4), dst(kSampler, 0)}), {}},
        {"texture kill of a vector", program({instr(kTexKill, 1), dst(kTemp, 0)}),
         {"if (any(lessThan(r0, vec4(0.0)))) discard;\n"}},
        {"texture kill of a texture coordinate", program({instr(kTexKill, 1), dst(kTexCoord, 0)}, kPixelShader2),
         {"varying highp vec2 _TexCoord0;\n", "if (any(lessThan(_TexCoord0.rg, vec2(0.0)))) discard;\n"}},
        {"texture kill of one component", program({instr(kTexKill, 1), dst(kTemp, 0, 0x4)}),
         {"if (r0.b < 0.0) discard;\n"}},
        {"lookups by gradient and by level",
         program({instr(kTexLdd, 5), r0, src(kTexCoord, 0), src(kSampler, 0), src(kTemp, 1), src(kTemp, 2)}), {}},

        // Flow control.
        {"a repeat loop names its counter after the integer constants",
         program({instr(kDefi, 5), dst(kInt, 0), 3, 0, 1, 0, instr(kRep, 1), src(kInt, 0), instr(kRep, 1),
                  src(kInt, 1), instr(kAdd, 3), r0, src(kTemp, 0), src(kConst, 0), instr(kBreakc, 2, 4),
                  src(kTemp, 0), src(kConst, 1), instr(kEndRep, 0), instr(kEndRep, 0)}),
         {"int i0 = 3;\n", "uniform int i1;\n", "for (int i16 = 0; i16 < i0; i16++)\n{\n",
          "for (int i17 = 0; i17 < i1; i17++)\n{\n", "if (r0.r < c1.r) break;\n"}},
        {"the lowest integer constant", program({instr(kDefi, 5), dst(kInt, 2), uint32_t(INT_MIN), 0, 0, 0}),
         {"int i2 = -2147483647 - 1;\n"}},
        {"if, else and compare",
         program({instr(kDefb, 2), dst(kBool, 0), 1, instr(kIf, 1), src(kBool, 0, kIdentity, 13), instr(kMov, 2), r0,
                  src(kConst, 0), instr(kElse, 0), instr(kIfc, 2, 2), src(kConst, 1, replicate(2)), src(kConst, 2),
                  instr(kRet, 0), instr(kEndIf, 0), instr(kEndIf, 0), instr(kIf, 1), src(kBool, 3), instr(kEndIf, 0)}),
         {"bool b0 = true;\n", "uniform bool b3;\n", "if (!b0)\n{\n", "} else {\n", "if (c1.b == c2.r)\n{\n",
          "return;\n"}},
        {"a block left open", program({instr(kIf, 1), src(kBool, 0)}), {}},
        {"an else without an if", program({instr(kElse, 0)}), {}},
        {"a break outside a loop", program({instr(kBreak, 0)}), {}},
        {"a loop over the loop register",
         program({instr(kLoopOp, 2), src(kLoop, 0), src(kInt, 0), instr(kEndLoop, 0)}), {}},
        {"a call", program({instr(kCall, 1), src(18, 0)}), {}},
        {"a label", program({instr(kLabel, 1), src(18, 0)}), {}},
        {"a predicate", program({instr(kSetp, 3, 1), dst(kPredicate, 0), src(kConst, 0), src(kConst, 1)}), {}},
        {"an instruction written without text", program({instr(kSlt, 3), r0, src(kConst, 0), src(kConst, 1)}), {}},

        // Malformed streams.
        {"a shader-model-1 program", program({instr(kMov, 2), r0, src(kConst, 0)}, 0xFFFF0104), {}},
        {"a vertex shader", program({instr(kMov, 2), r0, src(kConst, 0)}, 0xFFFE0300), {}},
        {"an instruction running past the end", {kPixelShader3, instr(kAdd, 3), r0, src(kConst, 0)}, {}},
        {"a comment running past the end", program({comment(9), 0}), {}},
        {"a wrong operand count", program({instr(kMov, 3), r0, src(kConst, 0), src(kConst, 1)}), {}},
        {"a constant written", program({instr(kMov, 2), dst(kConst, 0), src(kTemp, 0)}), {}},
        {"an empty write mask", program({instr(kMov, 2), dst(kTemp, 0, 0), src(kConst, 0)}), {}},
        {"a constant defined twice",
         program({instr(kDef, 5), dst(kConst, 0), 0, 0, 0, 0, instr(kDef, 5), dst(kConst, 0), 0, 0, 0, 0}), {}},
        {"a constant of no number", program({instr(kDef, 5), dst(kConst, 0), f(0), 0x7FC00000, 0, 0}), {}},
        {"a relative address", program({instr(kMov, 2), r0, src(kConst, 0) | (1u << 13)}), {}},
        {"a second colour output", program({instr(kMov, 2), dst(kColorOut, 1), src(kConst, 0)}), {}},
        {"an output register ES 2 lacks", program({instr(kMov, 2), dst(kOutput, 0), src(kConst, 0)}), {}},
        {"a nop alone is an empty main", program({instr(kNop, 0)}), {"void main(void)\n{\n}\n"}},
    };
}

class ShaderTranslatorTest : public testsupport::GLTestContext {
protected:
    // Whether Mesa's compiler takes the text, which is shown when it does not.
    ::testing::AssertionResult compiles(const std::string& text) const
    {
        const GLuint shader = gl().CreateShader(GL_FRAGMENT_SHADER);
        const char* source = text.c_str();
        gl().ShaderSource(shader, 1, &source, nullptr);
        gl().CompileShader(shader);
        GLint status = 0;
        gl().GetShaderiv(shader, GL_COMPILE_STATUS, &status);
        gl().DeleteShader(shader);
        if (status)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not compiled:\n" << text;
    }
};

TEST_F(ShaderTranslatorTest, EachFormIsWrittenAsValidGlslOrRefused)
{
    const ShaderTranslationSupport context = shaderTranslationSupport(gl());
    for (const Case& c : cases()) {
        const std::string text = translate(c.tokens, c.support);
        if (c.contains.empty()) {
            EXPECT_EQ(text, "") << c.what;
            continue;
        }
        for (const char* part : c.contains)
            EXPECT_NE(text.find(part), std::string::npos) << c.what << ": no \"" << part << "\" in\n" << text;
        for (const char* part : c.lacks)
            EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": \"" << part << "\" in\n" << text;
        EXPECT_EQ(text.rfind("void main(void)\n{\n"), text.find("void main(void)\n{\n")) << c.what;
        const bool compilable = (!c.support.framebufferFetch || context.framebufferFetch) &&
                                (!c.support.standardDerivatives || context.standardDerivatives);
        if (compilable) {
            EXPECT_TRUE(compiles(text)) << c.what;
        }
    }
}

TEST_F(ShaderTranslatorTest, ExtensionsComeFirstAndLoopCountersRestartPerTranslation)
{
    const std::vector<uint32_t> fetch = program({instr(kMov, 2), dst(kColorOut, 0), src(kColorOut, 0, 0x1B)});
    EXPECT_EQ(translate(fetch, kEverything).rfind("#extension GL_NV_shader_framebuffer_fetch : enable\n", 0), 0u);
    const std::vector<uint32_t> loop = program({instr(kRep, 1), src(kInt, 0), instr(kEndRep, 0)});
    const std::string first = translate(loop, kNothing);
    EXPECT_NE(first.find("for (int i16 = 0;"), std::string::npos) << first;
    EXPECT_EQ(translate(loop, kNothing), first) << "no counter shared between translations";
}

TEST_F(ShaderTranslatorTest, TheBuilderCompilesATranslationAndRefusesWhatTheContextLacks)
{
    const std::vector<uint32_t> tokens = program(
        {instr(kDcl, 2), 0x80000000u, dst(kTexCoord, 0, 0x3), instr(kDcl, 2), samplerUsage(2), dst(kSampler, 0),
         instr(kTex, 3), dst(kTemp, 0), src(kTexCoord, 0), src(kSampler, 0), instr(kMul, 3), dst(kColorOut, 0),
         src(kTemp, 0), src(kConst, 0)},
        kPixelShader2);
    const ShaderTokenProgram translated{tokens.data(), tokens.size()};
    ShaderBuilderGLSL builder(gl());
    builder.reset();
    ASSERT_TRUE(builder.translateStage(ShaderGLSL::kFragment, &translated));
    EXPECT_EQ(builder.mode(ShaderGLSL::kFragment), ShaderBuilderGLSL::kTranslated);
    builder.appendDeclarations(ShaderGLSL::kVertex, "attribute vec2 a_position;\nvarying highp vec2 _TexCoord0;\n");
    builder.appendBody(ShaderGLSL::kVertex, "_TexCoord0 = a_position;\ngl_Position = vec4(a_position, 0.0, 1.0);\n");
    builder.bindAttribute(0, "a_position");
    builder.bindSampler(0, "s0");
    std::unique_ptr<ShaderGLSLES2> shader = builder.build();
    EXPECT_NE(shader->fragmentShader(), 0u);
    EXPECT_NE(shader->program(), 0u);
    EXPECT_TRUE(shader->hasUniform("c0"));

    // A refused program leaves the stage empty: no program is built from it, and the
    // stage still takes a translation.
    const std::vector<uint32_t> call = program({instr(kCall, 1), src(18, 0)});
    const ShaderTokenProgram refused{call.data(), call.size()};
    ShaderBuilderGLSL refusing(gl());
    refusing.reset();
    EXPECT_FALSE(refusing.translateStage(ShaderGLSL::kFragment, &refused));
    EXPECT_EQ(refusing.mode(ShaderGLSL::kFragment), ShaderBuilderGLSL::kEmpty);
    EXPECT_TRUE(refusing.translateStage(ShaderGLSL::kFragment, &translated));

    const std::vector<uint32_t> fetch = program({instr(kMov, 2), dst(kColorOut, 0), src(kColorOut, 0)});
    const ShaderTokenProgram needsFetch{fetch.data(), fetch.size()};
    ShaderBuilderGLSL other(gl());
    other.reset();
    EXPECT_EQ(other.translateStage(ShaderGLSL::kFragment, &needsFetch), shaderTranslationSupport(gl()).framebufferFetch);
}

} // namespace
} // namespace render::shaders
