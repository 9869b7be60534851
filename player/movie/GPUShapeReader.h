// The GPU path's readers of shape records: a shape or morph-shape character's tag data
// (or one glyph's SHAPE) replayed into the render interface's shape builders, with the
// style arrays turned into GPU fill and stroke styles. A shape list holds one shape per
// style segment (each new-styles record starts the next); a morph list holds one shape.
//
// The tag data is outside input: every byte read is bounded by it, a read past its end
// gives zero and raises the parser's error flag, and a list whose parser raised the flag
// is not built. Bit reads past the end give zero bits, which read as an end of shape.
#pragma once

#include "player/core/SParser.h"
#include "render/gpu/GPUCache.h"
#include "render/gpu/GPUShape.h"
#include "render/gpu/GPUStyles.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vello {

class ScriptPlayer;
struct SCharacter;

// The reader over one character's tag data, with what the caller decides about it.
class GPUShapeParser : public SParser {
public:
    // `length` bytes at `data`, read from `start`.
    GPUShapeParser(ScriptPlayer* movie, const uint8_t* data, int32_t start, int32_t length);

    // The movie whose dictionary bitmap fills name, and whose player gives the SWF
    // version in force; null finds no bitmap.
    ScriptPlayer* movie = nullptr;
    // Colours are RGBA (else RGB with alpha 255).
    bool hasAlpha = false;
    // The shape fills by the non-zero winding rule (else even-odd).
    bool nonZeroWinding = false;
};

// How a character's records are read, from its tag code, flags and bounds.
struct GPUShapeReadSettings {
    bool hasAlpha = false;
    bool nonZeroWinding = false;
    // DefineShape4 (LINESTYLE2 records) or DefineMorphShape2 (MORPHLINESTYLE2).
    bool version2Lines = false;
    // The bounds reach beyond +-32,767 twips on an axis.
    bool largeCoordinates = false;
};
GPUShapeReadSettings gpuShapeReadSettings(const SCharacter& character, int32_t swfVersion);

// What one build keeps between its reads: the builders, the fill rule and the current
// style arrays (entry i is style i + 1). Styles pass to the shape that is made with them.
struct GPUShapeBuildContext {
    render::IGPUShapeBuilder* builder = nullptr;
    render::IGPUMorphShapeBuilder* morphBuilder = nullptr;
    // Handed with every fill selection: 1 even-odd, 0 non-zero winding.
    uint8_t evenOdd = 1;
    int32_t fillCount = 0;
    int32_t lineCount = 0;
    std::vector<std::unique_ptr<render::GPUFillStyle>> fills;
    std::vector<std::unique_ptr<render::GPUStrokeStyle>> lines;
};

// The parser stands at the FILLSTYLEARRAY; `isShape4` reads LINESTYLE2 records. Null when
// a style cannot be read, the builder makes no shape, or the data ran out.
std::unique_ptr<render::GPUShapeList> buildGPUShapeList(GPUShapeBuildContext& context,
                                                        render::IGPUShapeBuilder* builder, GPUShapeParser& parser,
                                                        bool isShape4, bool largeCoordinates);
// The parser stands at the Offset field before the morph fill styles.
std::unique_ptr<render::GPUMorphShapeList> buildGPUMorphShapeList(GPUShapeBuildContext& context,
                                                                  render::IGPUMorphShapeBuilder* morphBuilder,
                                                                  GPUShapeParser& parser, bool isMorphShape2,
                                                                  bool largeCoordinates);
// The parser stands at a glyph's SHAPE (the byte of index widths); the glyph fills by
// the non-zero rule with its one style 1, which the caller installs.
std::unique_ptr<render::IGPUShape> buildGlyphShape(GPUShapeBuildContext& context, render::IGPUShapeBuilder* builder,
                                                   GPUShapeParser& parser, bool largeCoordinates);

} // namespace vello
