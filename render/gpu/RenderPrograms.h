// The GLSL ES programs of the render interface, put together from fixed text fragments by
// what a draw needs: fill programs (solid, bitmap and gradient fills and strokes), the
// canvas-region program (a rectangle of one canvas into another, with a colour transform
// and a blend mode) and the text-quad program (glyph quads with per-vertex colours and a
// coverage texture). The render interface keeps them in its program cache by key.
//
// Vertex attribute locations: 0 "a_position", 1 "a_normal", 2 "a_uvt" or "a_texCoord",
// 3 "a_color". Textures are premultiplied, except that the text quads premultiply their
// vertex colours themselves.
#pragma once

#include "render/gpu/shaders/ShaderBuilder.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {

// Kind words of the program keys: a fill program's kind is (fill kind + 1) << 16.
enum ProgramKind : uint32_t {
    kSolidFillProgram = 0x10000,
    kBitmapFillProgram = 0x20000,
    kGradientFillProgram = 0x30000,
    kCanvasRegionProgram = 0x1000000,
    kTextQuadProgram = 0x2000000,
};

// Flag bits of a fill program's key; the blend mode sits in bits 16 to 23, the gradient
// type (0 linear, 1 radial, 2 focal) in bits 24 to 31. The canvas-region program uses
// the blend mode, kColorTransform and kAlphaOnlyTransform.
enum FillProgramFlag : uint32_t {
    kStrokeFlag = 0x1,
    kColorTransformFlag = 0x2,
    kScale9Flag = 0x4,
    kProjectiveFlag = 0x8,
    kRepeatFlag = 0x10,
    kSwapRedBlueFlag = 0x20,
    kScale9MappingFlag = 0x40,
    kTwoPlaneOpaqueFlag = 0x80,
    kTwoPlaneAlphaFlag = 0x100,
    kPerVertexUVFlag = 0x400,
    kHairlineFlag = 0x800,
    kAlphaOnlyTransformFlag = 0x8000,
};

constexpr uint32_t blendModeFlags(int32_t mode) { return (uint32_t(mode) & 0xFF) << 16; }
constexpr uint32_t gradientTypeFlags(int32_t type) { return uint32_t(type) << 24; }

// Whether a transform only scales alpha: its alpha multiplier (unsigned) at most 256,
// the other multipliers 256 and every offset 0.
bool scalesAlphaOnly(const ColorTransform& transform);

namespace programs {

// Each producer appends its fragments to the builder; stage 0 is the fragment stage,
// stage 1 the vertex stage. The vertex stage of a fill program of `kind`: texture
// coordinates for the bitmap and gradient kinds.
void appendVertexStage(shaders::IShaderBuilder& builder, uint32_t kind, uint32_t flags);
void appendBitmapSampling(shaders::IShaderBuilder& builder, uint32_t flags);
void appendGradientSampling(shaders::IShaderBuilder& builder, int32_t gradientType);
// The colour leaves premultiplied.
void appendColorTransform(shaders::IShaderBuilder& builder, bool present, bool alphaOnly, bool premultipliedInput);
// With framebuffer fetch the program blends by itself; without it only mode 10 adds
// code (its alpha into red, green and blue), GL's blend state doing the rest.
void appendBlendStage(shaders::IShaderBuilder& builder, bool framebufferFetch, int32_t mode);

// Fill programs of kinds 0x10000 to 0x30000, the canvas region and the text quads;
// null only when no program object could be made.
std::unique_ptr<shaders::ShaderGLSLES2> buildFillProgram(const platform::GLFunctions& gl, bool framebufferFetch,
                                                         uint32_t kind, uint32_t flags);
std::unique_ptr<shaders::ShaderGLSLES2> buildCanvasRegionProgram(const platform::GLFunctions& gl,
                                                                 bool framebufferFetch, uint32_t flags);
std::unique_ptr<shaders::ShaderGLSLES2> buildTextQuadProgram(const platform::GLFunctions& gl, bool framebufferFetch,
                                                             int32_t blendMode);

} // namespace programs

} // namespace render
