// The translator of pixel-shader token programs (the 32-bit token format of shader
// models 2 and 3) into the text of one GLSL ES 1.00 fragment shader.
//
// The tokens come from outside, so the translation is all or nothing: every instruction
// becomes a GLSL ES statement whose types agree, or the whole program is refused and the
// output stays empty. Forms GLSL ES cannot say (loops over the loop register,
// subroutines, predicates, shader-model-1 texturing, the samplers ES 2 lacks) are refused;
// the token format's source modifiers, result shifts and matrix instructions are written
// as the expressions they mean.
#pragma once

#include "render/gpu/shaders/Shader.h"

#include <cstddef>
#include <cstdint>

namespace render::shaders {

struct ShaderTokenProgram {
    const uint32_t* tokens = nullptr;
    size_t count = 0;
};

// What the GL context can compile beyond GLSL ES 1.00; a program that needs more is
// refused.
struct ShaderTranslationSupport {
    // GL_NV_shader_framebuffer_fetch: reading the colour output.
    bool framebufferFetch = false;
    // GL_OES_standard_derivatives: the derivative instructions.
    bool standardDerivatives = false;
};

// Appends the complete fragment shader to `out`; appends nothing when the program has
// no instruction or cannot be translated.
void translateShaderTokensToGlsl(const ShaderTokenProgram& program, const ShaderTranslationSupport& support,
                                 ShaderText& out);

// The extensions of the current GL context the translator can use.
ShaderTranslationSupport shaderTranslationSupport(const platform::GLFunctions& gl);

} // namespace render::shaders
