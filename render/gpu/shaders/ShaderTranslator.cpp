#include "render/gpu/shaders/ShaderTranslator.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace render::shaders {

namespace {

// Register files of the token format.
enum RegisterType : uint32_t {
    kTemporary = 0,
    kInput = 1,
    kConstant = 2,
    kTextureCoordinate = 3,
    kIntegerConstant = 7,
    kColourOutput = 8,
    kSampler = 10,
    kConstant2 = 11,
    kConstant3 = 12,
    kConstant4 = 13,
    kBooleanConstant = 14,
};

enum Opcode : uint32_t {
    kNop = 0, kMov = 1, kAdd = 2, kSub = 3, kMad = 4, kMul = 5, kRcp = 6, kRsq = 7, kDp3 = 8, kDp4 = 9,
    kMin = 10, kMax = 11, kExp = 14, kLog = 15, kLrp = 18, kFrc = 19, kM4x4 = 20, kM4x3 = 21, kM3x4 = 22,
    kM3x3 = 23, kM3x2 = 24, kRet = 28, kDcl = 31, kPow = 32, kCrs = 33, kAbs = 35, kNrm = 36, kSinCos = 37,
    kRep = 38, kEndRep = 39, kIf = 40, kIfc = 41, kElse = 42, kEndIf = 43, kBreak = 44, kBreakc = 45,
    kDefb = 47, kDefi = 48, kTexKill = 65, kTex = 66, kDef = 81, kCmp = 88, kDp2Add = 90, kDsx = 91,
    kDsy = 92,
};

constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kEndToken = 0x0000FFFF;
constexpr uint32_t kPredicatedBit = 1u << 28;
constexpr uint32_t kRelativeAddressBit = 1u << 13;
constexpr uint32_t kIdentitySwizzle = 0xE4;
// Integer constants are i0 to i15; loop counters are named after them, from i16 on.
constexpr uint32_t kIntegerRegisters = 16;
constexpr uint32_t kSamplerRegisters = 32;
constexpr const char* kComponentLetters = "rgba";
constexpr const char* kComparisons[] = {nullptr, " > ", " == ", " >= ", " < ", " != ", " <= "};

// Thrown where the program cannot be written as valid GLSL ES; the translation then
// answers nothing at all.
struct Refusal {};

[[noreturn]] void refuse()
{
    throw Refusal{};
}

uint32_t registerType(uint32_t token)
{
    return ((token >> 11) & 3) * 8 + ((token >> 28) & 7);
}

uint32_t registerNumber(uint32_t token)
{
    return token & 0x7FF;
}

// Which source components an operand supplies: their positions in the swizzle.
struct Components {
    int count = 0;
    uint8_t position[4] = {};

    static Components first(int n)
    {
        Components c;
        c.count = n;
        for (int i = 0; i < n; ++i)
            c.position[i] = uint8_t(i);
        return c;
    }
    static Components single(int k)
    {
        Components c;
        c.count = 1;
        c.position[0] = uint8_t(k);
        return c;
    }
    // The written components of a write mask: an operation writes component k from
    // component k of its swizzled sources.
    static Components ofMask(uint32_t mask)
    {
        Components c;
        for (int k = 0; k < 4; ++k) {
            if (mask & (1u << k))
                c.position[c.count++] = uint8_t(k);
        }
        return c;
    }
};

struct Destination {
    uint32_t token = 0;

    uint32_t type() const { return registerType(token); }
    uint32_t number() const { return registerNumber(token); }
    uint32_t mask() const { return (token >> 16) & 0xF; }
    bool saturate() const { return (token >> 20) & 1; }
    bool partialPrecision() const { return (token >> 20) & 2; }
    // The four bits as a signed power of two.
    int shift() const
    {
        const int bits = int((token >> 24) & 0xF);
        return bits >= 8 ? bits - 16 : bits;
    }
    int componentCount() const { return std::popcount(mask()); }
};

std::string vectorType(int components)
{
    return components == 1 ? std::string("float") : "vec" + std::to_string(components);
}

class TokenTranslator {
public:
    TokenTranslator(const ShaderTokenProgram& program, const ShaderTranslationSupport& support)
        : m_tokens(program.tokens)
        , m_count(program.count)
        , m_support(support)
    {
    }

    // The whole shader, or nothing.
    std::string translate()
    {
        if (m_count == 0 || !m_tokens)
            return {};
        if (!isPixelShaderVersion(m_tokens[0]))
            refuse();
        size_t end = m_count;
        if (end > 1 && m_tokens[end - 1] == kEndToken)
            --end;
        bool anyInstruction = false;
        for (size_t at = 1; at < end;) {
            const uint32_t token = m_tokens[at];
            if ((token & 0xFFFF) == kCommentOpcode) {
                const size_t length = (token >> 16) & 0x7FFF;
                if (length > end - at - 1)
                    refuse();
                at += 1 + length;
                continue;
            }
            const size_t length = (token >> 24) & 0xF;
            if (length > end - at - 1)
                refuse();
            m_params = m_tokens + at + 1;
            m_paramCount = length;
            translateInstruction(token);
            anyInstruction = true;
            at += 1 + length;
        }
        if (!anyInstruction)
            return {};
        if (!m_blocks.empty())
            refuse();
        return assemble();
    }

private:
    static bool isPixelShaderVersion(uint32_t token)
    {
        const uint32_t major = (token >> 8) & 0xFF;
        return (token >> 16) == 0xFFFF && (major == 2 || major == 3);
    }

    std::string assemble() const
    {
        std::string text;
        // Extension directives come before anything else of GLSL ES.
        if (m_usesFramebufferFetch)
            text += "#extension GL_NV_shader_framebuffer_fetch : enable\n";
        if (m_usesDerivatives)
            text += "#extension GL_OES_standard_derivatives : enable\n";
        text += m_declarations;
        // Registers read but never defined are set by the caller: uniforms. They are
        // declared last so that a definition anywhere in the program wins.
        for (uint32_t number : m_constantsRead) {
            if (!m_constantsDefined.count(number))
                text += "uniform highp vec4 c" + std::to_string(number) + ";\n";
        }
        for (uint32_t number : m_integersRead) {
            if (!m_integersDefined.count(number))
                text += "uniform int i" + std::to_string(number) + ";\n";
        }
        for (uint32_t number : m_booleansRead) {
            if (!m_booleansDefined.count(number))
                text += "uniform bool b" + std::to_string(number) + ";\n";
        }
        text += "void main(void)\n{\n";
        text += m_body;
        text += "}\n";
        return text;
    }

    void expectParams(size_t count) const
    {
        if (m_paramCount != count)
            refuse();
    }

    Destination destination() const { return Destination{m_params[0]}; }
    uint32_t param(size_t index) const { return m_params[index]; }

    void translateInstruction(uint32_t token)
    {
        if (token & kPredicatedBit)
            refuse();
        const uint32_t opcode = token & 0xFFFF;
        const uint32_t control = (token >> 16) & 0xFF;
        switch (opcode) {
        case kNop:
            expectParams(0);
            return;
        case kMov: return move();
        case kAdd: return binary(" + ", false);
        case kSub: return binary(" - ", false);
        case kMul: return binary(" * ", true);
        case kMad: return multiplyAdd();
        case kLrp: return interpolate();
        case kMin: return call2("min(");
        case kMax: return call2("max(");
        case kPow: return call2("pow(");
        case kRcp: return call1("1.0/(");
        case kRsq: return call1("inversesqrt(");
        case kExp: return call1("exp2(");
        case kLog: return call1("log2(");
        case kFrc: return call1("fract(");
        case kAbs: return call1("abs(");
        case kDsx:
        case kDsy:
            if (!m_support.standardDerivatives)
                refuse();
            m_usesDerivatives = true;
            return call1(opcode == kDsx ? "dFdx(" : "dFdy(");
        case kDp3: return dot(3);
        case kDp4: return dot(4);
        case kDp2Add: return dotAdd();
        case kCrs: return crossProduct();
        case kNrm: return normalise();
        case kSinCos: return sineCosine();
        case kM4x4: return matrixProduct(4, 4);
        case kM4x3: return matrixProduct(4, 3);
        case kM3x4: return matrixProduct(3, 4);
        case kM3x3: return matrixProduct(3, 3);
        case kM3x2: return matrixProduct(3, 2);
        case kCmp: return compare();
        case kTex: return textureLookup(control);
        case kTexKill: return textureKill();
        case kIf: return openIf();
        case kIfc: return openIfCompare(control);
        case kElse: return elseBlock();
        case kEndIf: return closeBlock('i');
        case kRep: return openRepeat();
        case kEndRep: return closeBlock('r');
        case kBreak:
            expectParams(0);
            requireLoop();
            m_body += "break;\n";
            return;
        case kBreakc: return breakCompare(control);
        case kRet:
            expectParams(0);
            m_body += "return;\n";
            return;
        case kDcl: return declare();
        case kDef: return defineFloat();
        case kDefi: return defineInteger();
        case kDefb: return defineBoolean();
        default:
            // Loops over the loop register, subroutines, predicates, shader-model-1
            // texturing, lookups by level or gradient and the instructions GLSL ES has no
            // one statement for.
            refuse();
        }
    }

    // ---- Registers ----------------------------------------------------------------------

    void declareTemporary(uint32_t number)
    {
        if (m_temporaries.insert(number).second)
            m_declarations += "highp vec4 r" + std::to_string(number) + ";\n";
    }

    void declareVarying(const char* name, uint32_t key, uint32_t number, int components)
    {
        m_varyings[key] = components;
        m_declarations += "varying highp " + vectorType(components) + " " + name + std::to_string(number) + ";\n";
    }

    // The name and the number of components of a float register read as a source; reading
    // declares what the program did not (`declareSourceRegisters`).
    std::string sourceRegister(uint32_t token, int& size)
    {
        if (token & kRelativeAddressBit)
            refuse();
        const uint32_t type = registerType(token);
        const uint32_t number = registerNumber(token);
        size = 4;
        switch (type) {
        case kTemporary:
            declareTemporary(number);
            return "r" + std::to_string(number);
        case kConstant:
        case kConstant2:
        case kConstant3:
        case kConstant4: {
            const uint32_t index = constantIndex(type, number);
            m_constantsRead.insert(index);
            return "c" + std::to_string(index);
        }
        case kInput:
        case kTextureCoordinate: {
            const bool colour = type == kInput;
            const uint32_t key = type * 4096 + number;
            auto found = m_varyings.find(key);
            if (found == m_varyings.end()) {
                declareVarying(colour ? "_Color" : "_TexCoord", key, number, colour ? 4 : 2);
                found = m_varyings.find(key);
            }
            size = found->second;
            return (colour ? "_Color" : "_TexCoord") + std::to_string(number);
        }
        case kColourOutput:
            if (number != 0 || !m_support.framebufferFetch)
                refuse();
            m_usesFramebufferFetch = true;
            return "gl_LastFragColor";
        default:
            refuse();
        }
    }

    // The constant files after the first continue its numbering, so their registers keep
    // names of their own.
    static uint32_t constantIndex(uint32_t type, uint32_t number)
    {
        return type == kConstant ? number : (type - kConstant2 + 1) * 2048 + number;
    }

    // `formatSource`: the register, its swizzle for the components asked for, and the
    // source modifier written as the expression it stands for.
    std::string source(uint32_t token, const Components& components)
    {
        int size = 4;
        const std::string name = sourceRegister(token, size);
        const uint32_t swizzle = (token >> 16) & 0xFF;
        std::string selected = name;
        const bool whole = components.count == 4 && size == 4 && swizzle == kIdentitySwizzle &&
                           components.position[0] == 0 && components.position[3] == 3;
        if (!whole) {
            selected += '.';
            for (int i = 0; i < components.count; ++i) {
                const uint32_t component = (swizzle >> (2 * components.position[i])) & 3;
                if (int(component) >= size)
                    refuse();
                selected += kComponentLetters[component];
            }
        }
        switch ((token >> 24) & 0xF) {
        case 0: return selected;
        case 1: return "-(" + selected + ")";
        case 2: return "(" + selected + " - 0.5)";
        case 3: return "-(" + selected + " - 0.5)";
        case 4: return "(2.0 * " + selected + " - 1.0)";
        case 5: return "-(2.0 * " + selected + " - 1.0)";
        case 6: return "(1.0 - " + selected + ")";
        case 7: return "(2.0 * " + selected + ")";
        case 8: return "-(2.0 * " + selected + ")";
        case 9:
            if (size < 3)
                refuse();
            return "(" + selected + " / " + name + ".b)";
        case 10:
            if (size < 4)
                refuse();
            return "(" + selected + " / " + name + ".a)";
        case 11: return "abs(" + selected + ")";
        case 12: return "-abs(" + selected + ")";
        default:
            // Logical negation belongs to boolean registers only.
            refuse();
        }
    }

    // `formatDestination`: a temporary or the colour output, with the write mask, or with
    // one component when `selector` is 0 to 3.
    std::string destinationText(const Destination& d, int selector = -1)
    {
        if (d.token & kRelativeAddressBit)
            refuse();
        std::string text;
        if (d.type() == kTemporary) {
            declareTemporary(d.number());
            text = "r" + std::to_string(d.number());
        } else if (d.type() == kColourOutput && d.number() == 0) {
            text = "gl_FragColor";
        } else {
            // Inputs, constants and the outputs ES 2 lacks cannot be written.
            refuse();
        }
        if (d.mask() == 0 || ((d.token >> 20) & 0x8))
            refuse();
        if (selector >= 0) {
            text += '.';
            text += kComponentLetters[selector];
        } else if (d.mask() != 0xF) {
            text += '.';
            for (int k = 0; k < 4; ++k) {
                if (d.mask() & (1u << k))
                    text += kComponentLetters[k];
            }
        }
        return text;
    }

    // The result modifiers around a right-hand side: saturation, the plain parentheses of
    // partial precision and the shift as a power of two, closed in the reverse order.
    static std::string openDestinationModifier(const Destination& d)
    {
        std::string text;
        if (d.saturate())
            text += "clamp(";
        if (d.partialPrecision())
            text += "(";
        if (d.shift() != 0)
            text += "(";
        return text;
    }

    static std::string closeDestinationModifier(const Destination& d, int components)
    {
        static const char* const kBounds[] = {
            nullptr,
            ", 0.0, 1.0)",
            ", vec2(0.0,0.0), vec2(1.0,1.0))",
            ", vec3(0.0,0.0,0.0), vec3(1.0,1.0,1.0))",
            ", vec4(0.0,0.0,0.0,0.0), vec4(1.0,1.0,1.0,1.0))",
        };
        std::string text;
        if (d.shift() > 0)
            text += ")*" + std::to_string(1 << d.shift()) + ".0";
        else if (d.shift() < 0)
            text += ")/" + std::to_string(1 << -d.shift()) + ".0";
        if (d.partialPrecision())
            text += ")";
        if (d.saturate())
            text += kBounds[components];
        return text;
    }

    // D = (expression); the expression has as many components as the mask writes.
    void assign(const Destination& d, const std::string& expression)
    {
        const std::string target = destinationText(d);
        m_body += target + " = " + openDestinationModifier(d) + expression +
                  closeDestinationModifier(d, d.componentCount()) + ";\n";
    }

    // A scalar result written to every component of the mask.
    void assignScalar(const Destination& d, const std::string& scalar)
    {
        const int n = d.componentCount();
        assign(d, n == 1 ? scalar : vectorType(n) + "(" + scalar + ")");
    }

    // ---- Instructions -------------------------------------------------------------------

    void move()
    {
        expectParams(2);
        const Destination d = destination();
        const uint32_t a = param(1);
        if (isSelfMove(d, a)) {
            destinationText(d);
            return;
        }
        const Components written = Components::ofMask(d.mask());
        assign(d, source(a, written));
    }

    // A move of a temporary onto itself that changes nothing writes no statement.
    static bool isSelfMove(const Destination& d, uint32_t a)
    {
        if (d.type() != kTemporary || registerType(a) != kTemporary || d.number() != registerNumber(a) ||
            ((a >> 24) & 0xF) != 0 || (a & kRelativeAddressBit) || d.saturate() || d.partialPrecision() ||
            d.shift() != 0)
            return false;
        const uint32_t swizzle = (a >> 16) & 0xFF;
        for (int k = 0; k < 4; ++k) {
            if ((d.mask() & (1u << k)) && ((swizzle >> (2 * k)) & 3) != uint32_t(k))
                return false;
        }
        return true;
    }

    void binary(const char* op, bool swapped)
    {
        expectParams(3);
        const Destination d = destination();
        const Components written = Components::ofMask(d.mask());
        const std::string a = source(param(1), written);
        const std::string b = source(param(2), written);
        assign(d, swapped ? b + op + a : a + op + b);
    }

    void multiplyAdd()
    {
        expectParams(4);
        const Destination d = destination();
        const Components written = Components::ofMask(d.mask());
        const std::string a = source(param(1), written);
        const std::string b = source(param(2), written);
        const std::string c = source(param(3), written);
        assign(d, a + " * " + b + " + " + c);
    }

    void interpolate()
    {
        expectParams(4);
        const Destination d = destination();
        const Components written = Components::ofMask(d.mask());
        const std::string a = source(param(1), written);
        const std::string b = source(param(2), written);
        const std::string c = source(param(3), written);
        assign(d, "mix(" + c + ", " + b + ", " + a + ")");
    }

    void call1(const char* function)
    {
        expectParams(2);
        const Destination d = destination();
        assign(d, function + source(param(1), Components::ofMask(d.mask())) + ")");
    }

    void call2(const char* function)
    {
        expectParams(3);
        const Destination d = destination();
        const Components written = Components::ofMask(d.mask());
        const std::string a = source(param(1), written);
        const std::string b = source(param(2), written);
        assign(d, function + a + ", " + b + ")");
    }

    void dot(int components)
    {
        expectParams(3);
        const Destination d = destination();
        const std::string a = source(param(1), Components::first(components));
        const std::string b = source(param(2), Components::first(components));
        assignScalar(d, "dot(" + a + ", " + b + ")");
    }

    void dotAdd()
    {
        expectParams(4);
        const Destination d = destination();
        const std::string a = source(param(1), Components::first(2));
        const std::string b = source(param(2), Components::first(2));
        const std::string c = source(param(3), Components::first(1));
        assignScalar(d, "dot(" + a + ", " + b + ") + " + c);
    }

    void crossProduct()
    {
        expectParams(3);
        const Destination d = destination();
        if (d.mask() & 0x8)
            refuse();
        const std::string a = source(param(1), Components::first(3));
        const std::string b = source(param(2), Components::first(3));
        std::string product = "cross(" + a + ", " + b + ")";
        if (d.mask() != 0x7)
            product += selection(d.mask());
        assign(d, product);
    }

    // The D3D normalisation scales every written component by the inverse length of the
    // first three.
    void normalise()
    {
        expectParams(2);
        const Destination d = destination();
        const std::string a3 = source(param(1), Components::first(3));
        if (d.mask() == 0x7) {
            assign(d, "normalize(" + a3 + ")");
            return;
        }
        const std::string a = source(param(1), Components::ofMask(d.mask()));
        assign(d, "(" + a + " * inversesqrt(dot(" + a3 + ", " + a3 + ")))");
    }

    void sineCosine()
    {
        // Shader model 2 adds two constants of its series expansion, which GLSL needs not.
        if (m_paramCount != 2 && m_paramCount != 4)
            refuse();
        const Destination d = destination();
        if (d.mask() & 0xC)
            refuse();
        const std::string a = source(param(1), Components::first(1));
        for (int k = 0; k < 2; ++k) {
            if (!(d.mask() & (1u << k)))
                continue;
            const std::string target = destinationText(d, k);
            m_body += target + " = " + openDestinationModifier(d) + (k == 0 ? "cos(" : "sin(") + a + ")" +
                      closeDestinationModifier(d, 1) + ";\n";
        }
    }

    // The product of a vector and the matrix in consecutive constant registers: one dot
    // product per written component, the constants being uniforms.
    void matrixProduct(int rows, int columns)
    {
        expectParams(3);
        const Destination d = destination();
        const uint32_t matrix = param(2);
        const uint32_t type = registerType(matrix);
        if ((type != kConstant && type != kConstant2 && type != kConstant3 && type != kConstant4) ||
            ((matrix >> 24) & 0xF) != 0 || (matrix & kRelativeAddressBit) || (d.mask() >> columns) != 0)
            refuse();
        const uint32_t first = registerNumber(matrix);
        if (first + uint32_t(columns) > 2048)
            refuse();
        const std::string a = source(param(1), Components::first(rows));
        const std::string suffix = rows == 4 ? std::string() : std::string(".rgb");
        std::vector<std::string> dots;
        for (int k = 0; k < columns; ++k) {
            if (!(d.mask() & (1u << k)))
                continue;
            const uint32_t index = constantIndex(type, first + uint32_t(k));
            m_constantsRead.insert(index);
            dots.push_back("dot(" + a + ", c" + std::to_string(index) + suffix + ")");
        }
        std::string product = dots.size() == 1 ? dots[0] : vectorType(int(dots.size())) + "(";
        if (dots.size() > 1) {
            for (size_t i = 0; i < dots.size(); ++i)
                product += (i ? ", " : "") + dots[i];
            product += ")";
        }
        assign(d, product);
    }

    static std::string selection(uint32_t mask)
    {
        std::string text = ".";
        for (int k = 0; k < 4; ++k) {
            if (mask & (1u << k))
                text += kComponentLetters[k];
        }
        return text;
    }

    void compare()
    {
        expectParams(4);
        const Destination d = destination();
        const uint32_t a = param(1);
        const uint32_t swizzle = (a >> 16) & 0xFF;
        const Components written = Components::ofMask(d.mask());
        if (swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF) {
            const std::string test = source(a, Components::single(0));
            const std::string b = source(param(2), written);
            const std::string c = source(param(3), written);
            assign(d, "(" + test + " >= 0.0) ? " + b + " : " + c);
            return;
        }
        static const char kNames[] = "a, b, c, d";
        std::string block = "{ highp float " + std::string(kNames) + ";\n";
        for (int i = 0; i < written.count; ++i) {
            const Components one = Components::single(written.position[i]);
            const std::string test = source(a, one);
            const std::string b = source(param(2), one);
            const std::string c = source(param(3), one);
            block += std::string(1, kNames[3 * i]) + " = " + openDestinationModifier(d) + "(" + test + " >= 0.0) ? " +
                     b + " : " + c + closeDestinationModifier(d, 1) + ";\n";
        }
        const std::string target = destinationText(d);
        block += target + " = ";
        if (written.count == 1)
            block += "a";
        else
            block += vectorType(written.count) + "(" + std::string(kNames, size_t(3 * written.count - 2)) + ")";
        m_body += block + "; }\n";
    }

    void textureLookup(uint32_t control)
    {
        expectParams(3);
        if (control > 2)
            refuse();
        const Destination d = destination();
        const uint32_t coordinate = param(1);
        const uint32_t sampler = param(2);
        if (registerType(sampler) != kSampler || (sampler & kRelativeAddressBit) ||
            registerNumber(sampler) >= kSamplerRegisters)
            refuse();
        const int kind = m_samplerKinds[registerNumber(sampler)];
        const bool projected = control == 1;
        // ES 2 samples two-dimensional and cube textures only, and a cube not projected.
        if (kind != 2 && !(kind == 3 && !projected))
            refuse();
        const char* components = kind == 2 ? (projected ? ".xyz" : ".xy") : ".xyz";
        const int needed = int(std::strlen(components)) - 1;
        std::string coordinateText;
        if (registerType(coordinate) == kTextureCoordinate) {
            int size = 0;
            coordinateText = sourceRegister(coordinate, size);
            if (size < (control == 2 ? 4 : needed))
                refuse();
        } else {
            coordinateText = "(" + source(coordinate, Components::first(4)) + ")";
        }
        std::string lookup = std::string(kind == 2 ? "texture2D" : "textureCube") + (projected ? "Proj(" : "(") + "s" +
                             std::to_string(registerNumber(sampler)) + ", " + coordinateText + components;
        if (control == 2)
            lookup += ", (" + coordinateText + ").w";
        lookup += ")";
        if (d.mask() != 0xF)
            lookup += selection(d.mask());
        assign(d, lookup);
    }

    // Discards the pixel when any written component of the register is below zero.
    void textureKill()
    {
        expectParams(1);
        const uint32_t token = param(0);
        const uint32_t mask = (token >> 16) & 0xF;
        if (mask == 0)
            refuse();
        // Read as a source of the identity swizzle, over the masked components.
        const uint32_t asSource = (token & ~0x0FFF0000u) | (kIdentitySwizzle << 16);
        int size = 4;
        sourceRegister(asSource, size);
        Components tested = Components::ofMask(mask);
        if (mask == 0xF && size < 4)
            tested = Components::first(size);
        const std::string value = source(asSource, tested);
        if (tested.count == 1)
            m_body += "if (" + value + " < 0.0) discard;\n";
        else
            m_body += "if (any(lessThan(" + value + ", " + vectorType(tested.count) + "(0.0)))) discard;\n";
    }

    std::string booleanSource(uint32_t token)
    {
        if (registerType(token) != kBooleanConstant || (token & kRelativeAddressBit))
            refuse();
        const uint32_t modifier = (token >> 24) & 0xF;
        if (modifier != 0 && modifier != 13)
            refuse();
        m_booleansRead.insert(registerNumber(token));
        return (modifier == 13 ? "!b" : "b") + std::to_string(registerNumber(token));
    }

    std::string comparison(uint32_t control)
    {
        if (control < 1 || control > 6)
            refuse();
        // The token format compares one component of each operand.
        const std::string a = source(param(0), Components::first(1));
        const std::string b = source(param(1), Components::first(1));
        return a + kComparisons[control] + b;
    }

    void openIf()
    {
        expectParams(1);
        m_body += "if (" + booleanSource(param(0)) + ")\n{\n";
        m_blocks.push_back('i');
    }

    void openIfCompare(uint32_t control)
    {
        expectParams(2);
        m_body += "if (" + comparison(control) + ")\n{\n";
        m_blocks.push_back('i');
    }

    void elseBlock()
    {
        expectParams(0);
        if (m_blocks.empty() || m_blocks.back() != 'i')
            refuse();
        m_blocks.back() = 'e';
        m_body += "} else {\n";
    }

    void closeBlock(char kind)
    {
        expectParams(0);
        if (m_blocks.empty() || (m_blocks.back() != kind && !(kind == 'i' && m_blocks.back() == 'e')))
            refuse();
        m_blocks.pop_back();
        m_body += "}\n";
    }

    void requireLoop() const
    {
        for (char block : m_blocks) {
            if (block == 'r')
                return;
        }
        refuse();
    }

    void breakCompare(uint32_t control)
    {
        expectParams(2);
        requireLoop();
        m_body += "if (" + comparison(control) + ") break;\n";
    }

    // The loop runs the integer constant's first component times; its counter is named
    // by this translation alone.
    void openRepeat()
    {
        expectParams(1);
        const uint32_t count = param(0);
        if (registerType(count) != kIntegerConstant || (count & kRelativeAddressBit) || ((count >> 24) & 0xF) != 0 ||
            registerNumber(count) >= kIntegerRegisters)
            refuse();
        m_integersRead.insert(registerNumber(count));
        const std::string n = "i" + std::to_string(kIntegerRegisters + m_loops++);
        m_body += "for (int " + n + " = 0; " + n + " < i" + std::to_string(registerNumber(count)) + "; " + n +
                  "++)\n{\n";
        m_blocks.push_back('r');
    }

    // ---- Declarations -------------------------------------------------------------------

    void declare()
    {
        expectParams(2);
        const uint32_t usage = param(0);
        const Destination d{param(1)};
        const uint32_t kind = (usage >> 27) & 0xF;
        if (d.token & kRelativeAddressBit)
            refuse();
        if (d.type() == kSampler) {
            static const char* const kKinds[] = {nullptr, nullptr, "2D", "Cube"};
            if ((kind != 2 && kind != 3) || d.number() >= kSamplerRegisters || m_samplerKinds[d.number()] != 0)
                refuse();
            m_samplerKinds[d.number()] = int(kind);
            m_declarations +=
                std::string("uniform sampler") + kKinds[kind] + " s" + std::to_string(d.number()) + ";\n";
            return;
        }
        if (kind != 0 || (d.type() != kInput && d.type() != kTextureCoordinate))
            refuse();
        const uint32_t key = d.type() * 4096 + d.number();
        // A scalar varying takes no swizzle in GLSL ES, and one declared already cannot
        // be declared again.
        if (d.componentCount() < 2 || m_varyings.count(key))
            refuse();
        declareVarying(d.type() == kInput ? "_Color" : "_TexCoord", key, d.number(), d.componentCount());
    }

    void defineFloat()
    {
        expectParams(5);
        const Destination d = destination();
        if (d.type() != kConstant || (d.token & kRelativeAddressBit) ||
            !m_constantsDefined.insert(d.number()).second)
            refuse();
        std::string text = "const highp vec4 c" + std::to_string(d.number()) + " = vec4 (";
        for (size_t i = 1; i <= 4; ++i) {
            const float value = std::bit_cast<float>(param(i));
            if (!std::isfinite(value))
                refuse();
            text += (i > 1 ? ", " : "") + floatLiteral(value);
        }
        m_declarations += text + ");\n";
    }

    // Fifteen significant digits; a literal without a point or an exponent gets ".0",
    // for GLSL ES reads no integer as a float.
    static std::string floatLiteral(float value)
    {
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, double(value), std::chars_format::general, 15);
        std::string text(digits, written.ptr);
        if (text.find('.') == std::string::npos && text.find('e') == std::string::npos)
            text += ".0";
        return text;
    }

    void defineInteger()
    {
        expectParams(5);
        const Destination d = destination();
        if (d.type() != kIntegerConstant || (d.token & kRelativeAddressBit) || d.number() >= kIntegerRegisters ||
            !m_integersDefined.insert(d.number()).second)
            refuse();
        const int32_t value = int32_t(param(1));
        // The lowest int has no literal of its own.
        const std::string literal =
            value == INT32_MIN ? std::string("-2147483647 - 1") : std::to_string(value);
        m_declarations += "int i" + std::to_string(d.number()) + " = " + literal + ";\n";
    }

    void defineBoolean()
    {
        expectParams(2);
        const Destination d = destination();
        if (d.type() != kBooleanConstant || (d.token & kRelativeAddressBit) ||
            !m_booleansDefined.insert(d.number()).second)
            refuse();
        m_declarations +=
            "bool b" + std::to_string(d.number()) + " = " + (param(1) ? "true" : "false") + ";\n";
    }

    const uint32_t* m_tokens;
    size_t m_count;
    ShaderTranslationSupport m_support;
    const uint32_t* m_params = nullptr;
    size_t m_paramCount = 0;

    std::string m_declarations;
    std::string m_body;
    std::set<uint32_t> m_temporaries;
    std::set<uint32_t> m_constantsRead;
    std::set<uint32_t> m_constantsDefined;
    std::set<uint32_t> m_integersRead;
    std::set<uint32_t> m_integersDefined;
    std::set<uint32_t> m_booleansRead;
    std::set<uint32_t> m_booleansDefined;
    // Inputs and texture coordinates declared, by type × 4096 + number, with their size.
    std::map<uint32_t, int> m_varyings;
    int m_samplerKinds[kSamplerRegisters] = {};
    // The open blocks: 'i' an if, 'e' its else, 'r' a loop.
    std::vector<char> m_blocks;
    uint32_t m_loops = 0;
    bool m_usesFramebufferFetch = false;
    bool m_usesDerivatives = false;
};

bool hasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

} // namespace

void translateShaderTokensToGlsl(const ShaderTokenProgram& program, const ShaderTranslationSupport& support,
                                 ShaderText& out)
{
    std::string text;
    try {
        text = TokenTranslator(program, support).translate();
    } catch (const Refusal&) {
        return;
    }
    if (!text.empty())
        out.append(text.data(), text.size());
}

ShaderTranslationSupport shaderTranslationSupport(const platform::GLFunctions& gl)
{
    const auto* list = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    ShaderTranslationSupport support;
    support.framebufferFetch = hasExtension(list, "GL_NV_shader_framebuffer_fetch");
    support.standardDerivatives = hasExtension(list, "GL_OES_standard_derivatives");
    return support;
}

} // namespace render::shaders
