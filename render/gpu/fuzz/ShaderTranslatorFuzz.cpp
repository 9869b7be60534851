// Shader token programs made of arbitrary bytes through the translator to GLSL ES: every
// text it answers must compile on Mesa's GLSL ES compiler (a surfaceless context of the
// software driver), or the translator should have refused the program.
//
// The first byte picks the form: raw tokens (the bytes as 32-bit words after a pixel
// shader version), or instructions assembled from the bytes with the right operand
// counts and registers of the files shaders use, which reach the instructions' texts far
// more often than random words do.
#include "render/gpu/shaders/ShaderTranslator.h"

#include "platform/GLContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;

    uint32_t next()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    uint32_t word()
    {
        return next() | (next() << 8) | (next() << 16) | (next() << 24);
    }
};

// Opcodes and how many operand tokens each takes.
struct Form {
    uint32_t opcode;
    uint32_t params;
};
constexpr Form kForms[] = {
    {0, 0}, {1, 2}, {2, 3}, {3, 3}, {4, 4}, {5, 3}, {6, 2}, {7, 2}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 3},
    {14, 2}, {15, 2}, {18, 4}, {19, 2}, {20, 3}, {21, 3}, {22, 3}, {23, 3}, {24, 3}, {25, 1}, {28, 0}, {31, 2},
    {32, 3}, {33, 3}, {35, 2}, {36, 2}, {37, 2}, {37, 4}, {38, 1}, {39, 0}, {40, 1}, {41, 2}, {42, 0}, {43, 0},
    {44, 0}, {45, 2}, {47, 2}, {48, 5}, {65, 1}, {66, 3}, {81, 5}, {88, 4}, {90, 4}, {91, 2}, {92, 2}, {93, 5},
};
// The files shaders read and write, with a few they may not.
constexpr uint32_t kTypes[] = {0, 0, 0, 1, 2, 2, 3, 3, 7, 8, 10, 14, 6, 15, 11};

uint32_t registerToken(Bytes& in)
{
    const uint32_t type = kTypes[in.next() % std::size(kTypes)];
    const uint32_t number = in.next() % 8;
    const uint32_t rest = in.word();
    // Swizzle or mask and modifiers from the bytes; never a relative address.
    return 0x80000000u | number | ((type & 7) << 28) | ((type >> 3) << 11) | (rest & 0x0FFF0000u);
}

std::vector<uint32_t> assemble(Bytes& in)
{
    std::vector<uint32_t> tokens{(in.next() & 1) ? 0xFFFF0300u : 0xFFFF0200u};
    while (in.size > 0) {
        const Form form = kForms[in.next() % std::size(kForms)];
        const uint32_t control = in.next() % 8;
        tokens.push_back(form.opcode | (control << 16) | (form.params << 24));
        for (uint32_t i = 0; i < form.params; ++i) {
            // DCL's first token is the sampler kind; DEF's values are numbers.
            if (form.opcode == 31 && i == 0)
                tokens.push_back(0x80000000u | ((in.next() % 5) << 27));
            else if ((form.opcode == 81 || form.opcode == 48 || form.opcode == 47) && i > 0)
                tokens.push_back(in.word());
            else
                tokens.push_back(registerToken(in));
        }
    }
    tokens.push_back(0xFFFF);
    return tokens;
}

platform::Ref<platform::GLContext> g_context;

bool compiles(const platform::GLFunctions& gl, const char* text, size_t length)
{
    const GLuint shader = gl.CreateShader(GL_FRAGMENT_SHADER);
    const GLint sourceLength = GLint(length);
    gl.ShaderSource(shader, 1, &text, &sourceLength);
    gl.CompileShader(shader);
    GLint status = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    gl.DeleteShader(shader);
    return status != 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    g_context = platform::GLContext::create();
    if (!g_context || !g_context->makeCurrent()) {
        std::fprintf(stderr, "no OpenGL ES 2 context: %s\n", platform::GLContext::problem().c_str());
        std::abort();
    }
    // The compiler's first use builds its tables once; not a leak of any one input.
    const char warm[] = "void main(void)\n{\n}\n";
    compiles(g_context->gl(), warm, sizeof warm - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Bytes in{data + 1, size - 1};
    std::vector<uint32_t> tokens;
    if (data[0] & 0x80) {
        tokens.push_back((data[0] & 1) ? 0xFFFF0300u : 0xFFFF0200u);
        while (in.size >= 4)
            tokens.push_back(in.word());
    } else {
        tokens = assemble(in);
    }
    const platform::GLFunctions& gl = g_context->gl();
    render::shaders::ShaderText text;
    render::shaders::translateShaderTokensToGlsl({tokens.data(), tokens.size()},
                                                 render::shaders::shaderTranslationSupport(gl), text);
    if (text.length() > 0 && !compiles(gl, text.data(), text.length())) {
        std::fprintf(stderr, "translation not compiled:\n%.*s\n", int(text.length()), text.data());
        std::abort();
    }
    return 0;
}
