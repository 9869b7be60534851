// How every GPU program is put together: a `ShaderBuilderGLSL` takes the GLSL text of
// each stage in fragments (or a shader token program to translate), the attribute
// locations and the sampler units, and `build` makes the program of them once.
//
// A stage is empty, translated, or appended to as text; a translated stage takes no
// text, and a stage of text is not translated. The builder owns no GL object.
#pragma once

#include "render/gpu/shaders/Shader.h"
#include "render/gpu/shaders/ShaderTranslator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace render::shaders {

// Appends the GLSL ES text of a shader token program to `out`, using no more than the
// context supports; nothing when it cannot translate it.
using ShaderTranslator = void (*)(const ShaderTokenProgram& program, const ShaderTranslationSupport& support,
                                  ShaderText& out);

class IShaderBuilder {
public:
    virtual ~IShaderBuilder() = default;

    virtual void reset() = 0;
    virtual bool translateStage(int32_t, const ShaderTokenProgram*) { return false; }
    virtual bool addBinding(int32_t kind, int32_t index, const char* name) = 0;
    virtual bool bindAttribute(int32_t location, const char* name) = 0;
    virtual bool bindSampler(int32_t unit, const char* name) = 0;
    virtual bool appendDeclarations(int32_t, const char*) { return false; }
    virtual bool appendBody(int32_t, const char*) { return false; }
    virtual bool isTranslating() const { return false; }
    virtual std::unique_ptr<ShaderGLSLES2> build() = 0;
};

class ShaderBuilderGLSL final : public IShaderBuilder {
public:
    enum Mode : int32_t { kEmpty = 0, kTranslated = 1, kText = 2 };

    // Without a translator no stage is ever translated.
    explicit ShaderBuilderGLSL(const platform::GLFunctions& gl,
                               ShaderTranslator translator = translateShaderTokensToGlsl)
        : m_gl(gl)
        , m_translator(translator)
    {
    }

    // Empties both stages; the binding lists stay.
    void reset() override;
    // Only an empty stage is translated; a program that gives no text (the translator
    // refused it, or what it needs the context lacks) leaves it empty and answers false.
    bool translateStage(int32_t stage, const ShaderTokenProgram* program) override;
    // Kinds 0 and 1 are kept until the builder goes; `build` does not read them.
    bool addBinding(int32_t kind, int32_t index, const char* name) override;
    bool bindAttribute(int32_t location, const char* name) override;
    bool bindSampler(int32_t unit, const char* name) override;
    bool appendDeclarations(int32_t stage, const char* text) override;
    bool appendBody(int32_t stage, const char* text) override;
    bool isTranslating() const override { return false; }
    // The program of both stages, its samplers set to their units; never null, and
    // without GL objects when neither stage has text.
    std::unique_ptr<ShaderGLSLES2> build() override;

    Mode mode(int32_t stage) const { return m_stages[stage].mode; }
    const ShaderText& declarations(int32_t stage) const { return m_stages[stage].declarations; }
    const ShaderText& body(int32_t stage) const { return m_stages[stage].body; }
    const std::vector<ShaderBinding>& bindings(int32_t kind) const { return m_bindings[kind]; }
    const std::vector<ShaderBinding>& attributes() const { return m_attributes; }
    const std::vector<ShaderBinding>& samplers() const { return m_samplers; }

private:
    struct StageText {
        ShaderText declarations;
        ShaderText body;
        Mode mode = kEmpty;
    };

    bool append(int32_t stage, const char* text, ShaderText StageText::*part);
    static void add(std::vector<ShaderBinding>& list, int32_t index, const char* name);

    const platform::GLFunctions& m_gl;
    ShaderTranslator m_translator;
    StageText m_stages[2];
    std::vector<ShaderBinding> m_bindings[2];
    std::vector<ShaderBinding> m_attributes;
    std::vector<ShaderBinding> m_samplers;
};

} // namespace render::shaders
