#include "render/gpu/RenderPrograms.h"

namespace render {

namespace {

constexpr int32_t kFragment = shaders::ShaderGLSL::kFragment;
constexpr int32_t kVertex = shaders::ShaderGLSL::kVertex;

constexpr char kTextureSampler[] = "u_texture";

// The blend code of modes 1 to 14 over the fetched framebuffer colour.
constexpr const char* kFetchBlendBodies[] = {
    nullptr,
    "float a = 1.0 - cur_color.a;\ncur_color = gl_LastFragColor * a + cur_color;\n",
    "float a = 1.0 - cur_color.a;\ncur_color = gl_LastFragColor * a + cur_color;\n",
    "float sa = 1.0 - cur_color.a;\nfloat da = 1.0 - gl_LastFragColor.a;\ncur_color = sa * gl_LastFragColor + (da + "
    "gl_LastFragColor) * cur_color;\n",
    "cur_color = ( gl_LastFragColor + cur_color ) - ( gl_LastFragColor * cur_color );\n",
    "vec4 t = gl_LastFragColor + cur_color;\nvec4 k1 = t - gl_LastFragColor * cur_color.a;\nvec4 k0 = t - cur_color * "
    "gl_LastFragColor.a;\nk0.a = k1.a;\ncur_color = max(k0,k1);\n",
    "vec4 t = gl_LastFragColor + cur_color;\nvec4 k1 = t - gl_LastFragColor * cur_color.a;\nvec4 k0 = t - cur_color * "
    "gl_LastFragColor.a;\nk0.a = k1.a;\ncur_color = min(k0,k1);\n",
    "vec4 k1 = cur_color * gl_LastFragColor.a;\nvec4 k0 = gl_LastFragColor * cur_color.a;\nvec4 t = min(k0,k1);\nt.a = "
    "k1.a;\nt.rgb += t.rgb;\ncur_color = gl_LastFragColor + cur_color - t;\n",
    "cur_color += gl_LastFragColor;\n",
    "cur_color.rgb = gl_LastFragColor.rgb - cur_color.rgb;\ncur_color.a += gl_LastFragColor.a;\n",
    "vec4 tf = gl_LastFragColor * cur_color.a;\ntf.rgb += tf.rgb;\ncur_color = gl_LastFragColor + cur_color.a - tf;\n",
    "cur_color = gl_LastFragColor * cur_color.a;\n",
    "cur_color = gl_LastFragColor * ( 1.0 - cur_color.a );\n",
    "vec4 k0 = (1.0 - cur_color.a)*gl_LastFragColor + ( (1.0-gl_LastFragColor.a) + 2.0*gl_LastFragColor   ) * "
    "cur_color;\nvec4 k1 = gl_LastFragColor + cur_color - ( gl_LastFragColor * ( 2.0 * cur_color - cur_color.a ) + "
    "gl_LastFragColor.a * ( cur_color.a - cur_color) );\nbvec4 selk = lessThanEqual ( gl_LastFragColor, "
    "vec4(gl_LastFragColor.a*0.5) );\ncur_color = mix ( k1,k0,vec4(selk) );\n",
    "vec4 k0 = (1.0 - cur_color.a)*gl_LastFragColor + ( (1.0-gl_LastFragColor.a) + 2.0*gl_LastFragColor   ) * "
    "cur_color;\nvec4 k1 = gl_LastFragColor + cur_color - ( gl_LastFragColor * ( 2.0 * cur_color - cur_color.a ) + "
    "gl_LastFragColor.a * ( cur_color.a - cur_color) );\nbvec4 selk = lessThanEqual ( cur_color, "
    "vec4(cur_color.a*0.5) );\ncur_color = mix ( k1,k0,vec4(selk) );\n",
};
constexpr int32_t kLastBlendMode = 14;
static_assert(std::size(kFetchBlendBodies) == kLastBlendMode + 1);

// The object and world positions every fill and text program starts from.
constexpr char kWorldPosition[] =
    "vec4 world_pos;\nvec4 object_pos;\nobject_pos = vec4(vec3(a_position, 0.0), 1.0);\nworld_pos = "
    "vec4(vec3(object_pos.xy*u_modelTransform.xw + object_pos.yx*u_modelTransform.zy, 0)+u_modelOffset.xyz,1.0);\n";
constexpr char kClipPosition[] =
    "gl_Position = vec4(vec3(u_viewTransform.xy * world_pos.xy + u_viewTransform.zw,world_pos.z),1.0);\n";

void appendScale9(shaders::IShaderBuilder& builder, uint32_t flags)
{
    builder.appendDeclarations(kVertex, "uniform\tvec4 s9_inner;\t\t\nuniform\tmat4 s9_slice[9];\t\nuniform\tmat4 "
                                        "s9_toRoot;\t\t\nuniform\tmat4 s9_composite;\t\n");
    builder.appendBody(kVertex,
                       "// <scale9>9  \nvec4 pt9 = s9_composite * vec4( a_position.x, a_position.y, 0.0, 1.0 );\t\t\n"
                       "float slice = 3.0*step( s9_inner.y, pt9.y ) + 3.0*step( s9_inner.w, pt9.y );\t\n"
                       "slice += step( s9_inner.x, pt9.x ) + step( s9_inner.z, pt9.x );\t\t\t\t\n"
                       "pt9 = s9_slice[int(slice)] * pt9;\t\t\t\t\t\t\t\t\t\t\t\n"
                       "world_pos = s9_toRoot * pt9;\t\t\t\t\t\n// </scale9> \n");
    if (flags & kScale9MappingFlag)
        builder.appendDeclarations(kVertex, "uniform mat4 s9_mapping; \n");
}

void appendStrokeExtrusion(shaders::IShaderBuilder& builder)
{
    builder.appendDeclarations(kVertex,
                               "uniform vec4 u_normalMatrix;\nuniform float u_halfStrokeWidth;\nattribute vec2 a_normal;\n");
    builder.appendBody(kVertex, "vec2 world_norm = vec2(dot(u_normalMatrix.xy,a_normal), "
                                "dot(u_normalMatrix.zw,a_normal));\nfloat len = dot(world_norm,world_norm);\nlen = "
                                "inversesqrt(len+(0.000062));\nlen *= u_halfStrokeWidth;\nworld_norm *= "
                                "len;\nworld_pos += vec4(vec3(world_norm,0.0),0.0);\n");
    builder.bindAttribute(1, "a_normal");
}

const char* texCoordVarying(uint32_t flags)
{
    return flags & kProjectiveFlag ? "varying highp vec4 v_texCoord;\n" : "varying vec2 v_texCoord;\n";
}

void appendTextureCoordinates(shaders::IShaderBuilder& builder, uint32_t flags)
{
    builder.appendDeclarations(kVertex, "uniform mat4 u_textureMatrix;\n");
    builder.appendDeclarations(kVertex, texCoordVarying(flags));
    const bool fromWorld = flags & (kScale9Flag | kStrokeFlag);
    const bool projective = flags & kProjectiveFlag;
    if (fromWorld) {
        // The coordinates are those of the world position; a projective varying takes
        // them with w = 1, which both fragment forms read as they are.
        const char* product = flags & kScale9MappingFlag ? "( u_textureMatrix * s9_mapping * world_pos)"
                                                         : "(u_textureMatrix * world_pos)";
        builder.appendBody(kVertex, projective ? "v_texCoord = vec4(" : "v_texCoord = ");
        builder.appendBody(kVertex, product);
        builder.appendBody(kVertex, projective ? ".xy, 1.0, 1.0);\n" : ".xy;\n");
    } else if (projective && (flags & kPerVertexUVFlag)) {
        builder.appendDeclarations(kVertex, "attribute vec3 a_uvt;\n");
        builder.bindAttribute(2, "a_uvt");
        builder.appendBody(kVertex,
                           "vec4 tmpuvt = vec4(a_uvt,1.0);\ntmpuvt.xy *= tmpuvt.z;\nv_texCoord = u_textureMatrix * tmpuvt;\n");
    } else if (projective) {
        builder.appendBody(kVertex, "v_texCoord = u_textureMatrix * object_pos;\n");
    } else {
        builder.appendBody(kVertex, "v_texCoord = (u_textureMatrix * object_pos).xy;\n");
    }
}

} // namespace

bool scalesAlphaOnly(const ColorTransform& t)
{
    return uint16_t(t.alphaMultiplier) <= 256 && t.redMultiplier == 256 && t.greenMultiplier == 256 &&
           t.blueMultiplier == 256 && t.alphaOffset == 0 && t.redOffset == 0 && t.greenOffset == 0 &&
           t.blueOffset == 0;
}

namespace programs {

void appendVertexStage(shaders::IShaderBuilder& builder, uint32_t kind, uint32_t flags)
{
    builder.appendDeclarations(kVertex, "uniform vec4 u_viewTransform;\nuniform vec4 u_modelTransform;\nuniform vec4 "
                                        "u_modelOffset;\nattribute vec2 a_position;\n");
    builder.bindAttribute(0, "a_position");
    builder.appendBody(kVertex, kWorldPosition);
    if (flags & kScale9Flag)
        appendScale9(builder, flags);
    if ((flags & kStrokeFlag) && !(flags & kHairlineFlag))
        appendStrokeExtrusion(builder);
    if (kind != kSolidFillProgram)
        appendTextureCoordinates(builder, flags);
    builder.appendBody(kVertex, kClipPosition);
}

void appendBitmapSampling(shaders::IShaderBuilder& builder, uint32_t flags)
{
    builder.appendDeclarations(kFragment, texCoordVarying(flags));
    if (flags & (kTwoPlaneOpaqueFlag | kTwoPlaneAlphaFlag)) {
        builder.appendDeclarations(kFragment, "uniform sampler2D u_ytexture;\nuniform sampler2D u_uvtexture;\n");
        builder.bindSampler(0, "u_ytexture");
        builder.bindSampler(1, "u_uvtexture");
        builder.appendBody(kFragment, "const vec3 adj = vec3( -1.0/16.0, -0.5, -0.5 );\nconst mat3 yuvtorgb = mat3( "
                                      "1.164383, 0.0, 1.596027,  1.164383, -0.391762, -0.812969,  1.164383, 2.017230, "
                                      "0.0 );\n");
        builder.appendBody(kFragment, flags & kTwoPlaneOpaqueFlag
                                          ? "cur_color.r = texture2D(u_ytexture, v_texCoord).r;\ncur_color.a = 1.0;\n"
                                          : "cur_color.ra = texture2D(u_ytexture, v_texCoord).ra;\n");
        builder.appendBody(kFragment, "cur_color.gb = texture2D(u_uvtexture, v_texCoord).ra;\ncur_color.rgb = "
                                      "(cur_color.rgb + adj) * yuvtorgb;\ncur_color.rgb = clamp( cur_color.rgb, 0.0, "
                                      "1.0 );\n");
    } else {
        builder.appendDeclarations(kFragment, "uniform sampler2D u_texture;\n");
        builder.bindSampler(0, kTextureSampler);
        const bool projective = flags & kProjectiveFlag;
        const bool repeat = flags & kRepeatFlag;
        if (projective && repeat)
            builder.appendBody(kFragment, "vec2 tmptexCoord = fract(v_texCoord.xy/v_texCoord.z);\ncur_color = "
                                          "texture2D(u_texture, tmptexCoord);\n");
        else if (projective)
            builder.appendBody(kFragment, "cur_color = texture2DProj(u_texture, v_texCoord.xyz);\n");
        else if (repeat)
            builder.appendBody(kFragment,
                               "vec2 tmptexCoord = fract(v_texCoord);\ncur_color = texture2D(u_texture, tmptexCoord);\n");
        else
            builder.appendBody(kFragment, "cur_color = texture2D(u_texture, v_texCoord);\n");
    }
    if (flags & kSwapRedBlueFlag)
        builder.appendBody(kFragment, "cur_color = cur_color.zyxw;\n");
}

void appendGradientSampling(shaders::IShaderBuilder& builder, int32_t gradientType)
{
    builder.appendDeclarations(kFragment, "varying vec2 v_texCoord;\nuniform sampler2D u_texture;\n");
    builder.bindSampler(0, kTextureSampler);
    switch (gradientType) {
    case 0:
        builder.appendBody(kFragment, "cur_color = texture2D(u_texture, v_texCoord);\n");
        break;
    case 1:
        builder.appendBody(kFragment,
                           "float len = length( v_texCoord );\ncur_color = texture2D(u_texture, vec2(len, 0.0));\n");
        break;
    case 2:
        builder.appendDeclarations(kFragment, "uniform float u_focal;\nuniform float u_focalDenom;\n");
        builder.appendBody(kFragment, "float x = (v_texCoord.x - u_focal);\nx = ((x*u_focal) + sqrt( x*x + "
                                      "(v_texCoord.y*v_texCoord.y)*u_focalDenom)) / u_focalDenom;\ncur_color = "
                                      "texture2D(u_texture, vec2(x, 0.0));\n");
        break;
    default:
        break;
    }
}

void appendColorTransform(shaders::IShaderBuilder& builder, bool present, bool alphaOnly, bool premultipliedInput)
{
    constexpr char kPremultiply[] = "cur_color.rgb *= cur_color.a;\n";
    if (!present) {
        if (!premultipliedInput)
            builder.appendBody(kFragment, kPremultiply);
        return;
    }
    if (alphaOnly) {
        builder.appendDeclarations(kFragment, "uniform float u_alpha_scale;\n");
        if (premultipliedInput) {
            builder.appendBody(kFragment, "  cur_color *= u_alpha_scale;\n");
        } else {
            builder.appendBody(kFragment, "  cur_color.a *= u_alpha_scale;\n");
            builder.appendBody(kFragment, kPremultiply);
        }
        return;
    }
    builder.appendDeclarations(kFragment, "uniform vec4 u_ct_scale;\nuniform vec4 u_ct_bias;\n");
    builder.appendBody(kFragment,
                       premultipliedInput
                           ? "if ( cur_color.a!=0.0 ) {\n  cur_color.rgb *= 1.0/cur_color.a;\n  cur_color = clamp( "
                             "((cur_color * u_ct_scale) + u_ct_bias), 0.0, 1.0 );\n}\n"
                           : "if ( cur_color.a!=0.0 ) cur_color = clamp( ((cur_color * u_ct_scale) + u_ct_bias), 0.0, "
                             "1.0 );\n");
    builder.appendBody(kFragment, kPremultiply);
}

void appendBlendStage(shaders::IShaderBuilder& builder, bool framebufferFetch, int32_t mode)
{
    if (!framebufferFetch) {
        if (mode == 10)
            builder.appendBody(kFragment, "cur_color.rgb = cur_color.aaa;\n");
        return;
    }
    if (mode == 0)
        return;
    builder.appendDeclarations(kFragment, "#extension GL_NV_shader_framebuffer_fetch : enable\n");
    if (mode > 0 && mode <= kLastBlendMode)
        builder.appendBody(kFragment, kFetchBlendBodies[mode]);
}

std::unique_ptr<shaders::ShaderGLSLES2> buildFillProgram(const platform::GLFunctions& gl, bool framebufferFetch,
                                                         uint32_t kind, uint32_t flags)
{
    shaders::ShaderBuilderGLSL builder(gl);
    builder.reset();
    appendVertexStage(builder, kind, flags);
    builder.appendDeclarations(kFragment, "precision mediump float;\n");
    builder.appendBody(kFragment, "vec4 cur_color;\n");
    switch (kind) {
    case kSolidFillProgram:
        builder.appendDeclarations(kFragment, "uniform vec4 u_solidColor;\n");
        builder.appendBody(kFragment, "cur_color = u_solidColor;\n");
        break;
    case kBitmapFillProgram:
        appendBitmapSampling(builder, flags);
        appendColorTransform(builder, flags & kColorTransformFlag, flags & kAlphaOnlyTransformFlag, true);
        break;
    case kGradientFillProgram:
        appendGradientSampling(builder, int32_t(flags >> 24));
        break;
    default:
        break;
    }
    appendBlendStage(builder, framebufferFetch, int32_t((flags >> 16) & 0xFF));
    builder.appendBody(kFragment, "gl_FragColor = cur_color;\n");
    return builder.build();
}

std::unique_ptr<shaders::ShaderGLSLES2> buildCanvasRegionProgram(const platform::GLFunctions& gl,
                                                                 bool framebufferFetch, uint32_t flags)
{
    shaders::ShaderBuilderGLSL builder(gl);
    builder.reset();
    builder.appendDeclarations(kVertex, "precision mediump float;\nattribute vec2 a_position;\nuniform vec4 "
                                        "u_viewTransform;\nuniform vec4 u_modelTransform;\nuniform vec4 "
                                        "u_modelOffset;\nuniform mat4 u_textureMatrix;\nvarying vec2 v_texCoord;\n");
    builder.bindAttribute(0, "a_position");
    builder.appendBody(kVertex,
                       "vec4 object_pos = vec4(vec3(a_position,0.0),1.0);\nv_texCoord = (u_textureMatrix * "
                       "vec4(a_position,0.0,1.0) ).xy;\nvec4 world_pos = vec4(vec3(object_pos.xy*u_modelTransform.xw + "
                       "object_pos.yx*u_modelTransform.zy, 0)+u_modelOffset.xyz,1.0);\ngl_Position = "
                       "vec4(vec3(u_viewTransform.xy*world_pos.xy+u_viewTransform.zw,world_pos.z),1.0);\n");
    builder.appendDeclarations(kFragment,
                               "precision mediump float;\nvarying vec2 v_texCoord;\nuniform sampler2D u_texture;\n");
    builder.bindSampler(0, kTextureSampler);
    builder.appendBody(kFragment, "vec4 cur_color = texture2D(u_texture, v_texCoord );\n");
    appendColorTransform(builder, flags & kColorTransformFlag, flags & kAlphaOnlyTransformFlag, true);
    appendBlendStage(builder, framebufferFetch, int32_t((flags >> 16) & 0xFF));
    builder.appendBody(kFragment, "gl_FragColor = cur_color;\n");
    return builder.build();
}

std::unique_ptr<shaders::ShaderGLSLES2> buildTextQuadProgram(const platform::GLFunctions& gl, bool framebufferFetch,
                                                             int32_t blendMode)
{
    shaders::ShaderBuilderGLSL builder(gl);
    builder.reset();
    builder.appendDeclarations(kVertex, "uniform vec4 u_viewTransform;\nuniform vec4 u_modelTransform;\nuniform vec4 "
                                        "u_modelOffset;\nuniform mat4 u_textureMatrix;\nattribute vec2 "
                                        "a_position;\nattribute vec2 a_texCoord;\nattribute vec4 a_color;\nvarying "
                                        "vec2 v_texCoord;\nvarying vec4 v_color;\n");
    builder.bindAttribute(0, "a_position");
    builder.bindAttribute(2, "a_texCoord");
    builder.bindAttribute(3, "a_color");
    builder.appendBody(kVertex, kWorldPosition);
    // Vertex colours arrive as bytes blue, green, red, alpha.
    builder.appendBody(kVertex, "v_texCoord = (u_textureMatrix * vec4(vec3(a_texCoord, 0.0), 1.0)).xy;\nv_color = "
                                "a_color.bgra;\n");
    builder.appendBody(kVertex, kClipPosition);
    builder.appendDeclarations(kFragment, "precision mediump float;\nuniform sampler2D u_texture;\nvarying vec2 "
                                          "v_texCoord;\nvarying vec4 v_color;\n");
    builder.appendBody(kFragment, "vec4 cur_color;\ncur_color = v_color;\ncur_color.a *= texture2D(u_texture, "
                                  "v_texCoord).a;\ncur_color.rgb *= cur_color.a;\n");
    builder.bindSampler(0, kTextureSampler);
    appendBlendStage(builder, framebufferFetch, blendMode);
    builder.appendBody(kFragment, "gl_FragColor = cur_color;\n");
    return builder.build();
}

} // namespace programs

} // namespace render
