#include "render/gpu/shaders/ShaderBuilder.h"

#include <algorithm>

namespace render::shaders {

void ShaderBuilderGLSL::reset()
{
    for (StageText& stage : m_stages) {
        stage.declarations.clear();
        stage.body.clear();
        stage.mode = kEmpty;
    }
}

bool ShaderBuilderGLSL::translateStage(int32_t stage, const ShaderTokenProgram* program)
{
    StageText& target = m_stages[stage];
    if (target.mode != kEmpty || !program || !m_translator)
        return false;
    ShaderText translated;
    m_translator(*program, shaderTranslationSupport(m_gl), translated);
    if (translated.length() == 0)
        return false;
    target.declarations.clear();
    target.body.clear();
    target.body.append(translated.data(), translated.length());
    target.mode = kTranslated;
    return true;
}

void ShaderBuilderGLSL::add(std::vector<ShaderBinding>& list, int32_t index, const char* name)
{
    if (list.size() == list.capacity())
        list.reserve(std::max({size_t(16), list.size() + 1, 2 * list.size()}));
    list.emplace_back(index, name);
}

bool ShaderBuilderGLSL::addBinding(int32_t kind, int32_t index, const char* name)
{
    if (kind == 0 || kind == 1)
        add(m_bindings[kind], index, name);
    return true;
}

bool ShaderBuilderGLSL::bindAttribute(int32_t location, const char* name)
{
    add(m_attributes, location, name);
    return true;
}

bool ShaderBuilderGLSL::bindSampler(int32_t unit, const char* name)
{
    add(m_samplers, unit, name);
    return true;
}

bool ShaderBuilderGLSL::append(int32_t stage, const char* text, ShaderText StageText::*part)
{
    StageText& target = m_stages[stage];
    if (!text || target.mode == kTranslated)
        return false;
    target.mode = kText;
    (target.*part).append(text);
    return true;
}

bool ShaderBuilderGLSL::appendDeclarations(int32_t stage, const char* text)
{
    return append(stage, text, &StageText::declarations);
}

bool ShaderBuilderGLSL::appendBody(int32_t stage, const char* text)
{
    return append(stage, text, &StageText::body);
}

std::unique_ptr<ShaderGLSLES2> ShaderBuilderGLSL::build()
{
    auto shader = std::make_unique<ShaderGLSLES2>(m_gl);
    for (int32_t stage : {ShaderGLSL::kFragment, ShaderGLSL::kVertex}) {
        const StageText& text = m_stages[stage];
        ShaderText& source = shader->source(stage);
        if (text.mode == kTranslated) {
            source.append(text.body.data(), text.body.length());
            source.append("", 1);
        } else if (text.mode == kText) {
            source.append(text.declarations.data(), text.declarations.length());
            source.append("void main() {\n");
            source.append(text.body.data(), text.body.length());
            source.append("}");
        }
    }
    if (!shader->source(ShaderGLSL::kFragment).hasBuffer() && !shader->source(ShaderGLSL::kVertex).hasBuffer())
        return shader;
    // A failed link keeps the program all the same: its uniforms then answer false.
    shader->link(m_attributes);
    shader->use();
    // Asked of GL directly: the records go now, and a location cached under one of their
    // addresses could later answer for another name.
    for (const ShaderBinding& sampler : m_samplers) {
        const GLint location = shader->program() ? m_gl.GetUniformLocation(shader->program(), sampler.name) : -1;
        if (location >= 0)
            m_gl.Uniform1i(location, sampler.index);
    }
    m_samplers.clear();
    m_attributes.clear();
    return shader;
}

} // namespace render::shaders
