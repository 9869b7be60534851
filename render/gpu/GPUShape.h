// The geometry interfaces between the display list and the GPU path. Vector content (a
// shape's records, a morph shape's two outlines, a glyph, drawing commands) is replayed
// into a builder one path command at a time, in twips of the shape's own space; the
// builder gives back a shape that draws itself through the render interface at any
// matrix, with the style objects the caller installs in it.
//
// The render interface owns one builder of each kind for its whole life; building runs
// one shape at a time on the drawing thread.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {

class IGPURenderInterface;
class GPUFillStyle;
class GPUStrokeStyle;
// The display list's scale-9 mapping of an object, null without a grid.
struct Scale9Mapping;

class IGPUShape {
public:
    virtual ~IGPUShape() = default;

    // Draws with the shape's own styles, through `colour` when given; true when drawn.
    virtual bool draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
                      const ColorTransform* colour = nullptr) = 0;
    // Every fill region with `fillStyle` and no strokes; with null it is `draw`.
    virtual bool drawWithFillStyle(IGPURenderInterface* renderInterface, const MATRIX& matrix,
                                   const Scale9Mapping* scale9, const GPUFillStyle* fillStyle) = 0;
    // Style slots, slot 0 (no style) included.
    virtual int32_t getFillStyleCount() const = 0;
    virtual int32_t getLineStyleCount() const = 0;
    // The shape owns the styles installed in it.
    virtual void setFillStyle(int32_t index, std::unique_ptr<GPUFillStyle> style) = 0;
    virtual void setLineStyle(int32_t index, std::unique_ptr<GPUStrokeStyle> style) = 0;
    // Hands a slot's style back, leaving the slot empty: how a morph shape lends its
    // styles to the shape of one ratio.
    virtual std::unique_ptr<GPUFillStyle> takeFillStyle(int32_t index) = 0;
    virtual std::unique_ptr<GPUStrokeStyle> takeLineStyle(int32_t index) = 0;
    virtual bool isEmpty() const = 0;
    // What the GPU cache charges for the shape.
    virtual size_t getMemorySize() const = 0;
    // Draws from client-side arrays from now on and lets its buffer objects go.
    virtual void disableVertexBuffers() = 0;

    // The following shape of a shape list's chain; the list owns both.
    IGPUShape* next = nullptr;
};

// Style indexes are the 1-based indexes of the shape records, 0 selecting no style; points
// are absolute twips.
class IGPUShapeBuilder {
public:
    virtual ~IGPUShapeBuilder() = default;

    virtual void beginShape(int32_t fillStyleCount, int32_t lineStyleCount) = 0;
    // The new shape, or null when the shape cannot be built.
    virtual std::unique_ptr<IGPUShape> endShape() = 0;
    // A nonzero `evenOdd` fills the selected style by the even-odd rule, zero by the
    // non-zero winding rule.
    virtual void setFillStyle0(int32_t index, uint8_t evenOdd) = 0;
    virtual void setFillStyle1(int32_t index, uint8_t evenOdd) = 0;
    virtual void setLineStyle(int32_t index) = 0;
    virtual void moveTo(int32_t x, int32_t y) = 0;
    virtual void lineTo(int32_t x, int32_t y) = 0;
    virtual void curveTo(int32_t controlX, int32_t controlY, int32_t anchorX, int32_t anchorY) = 0;
    // Set when the character's bounds reach beyond +-32,767 twips.
    virtual void setLargeCoordinates(bool on) = 0;
    // Clip masks: every fill draws as style 1 and lines are left out.
    virtual void setMaskMode(bool on) = 0;
    // With `override` set, every fill takes `evenOdd` in place of its own rule.
    virtual void setFillRuleOverride(bool override, uint8_t evenOdd) = 0;
    // The shapes that follow draw from client arrays (they are rebuilt often).
    virtual void setStreamingMode(bool on) = 0;
};

class IGPUMorphShape {
public:
    virtual ~IGPUMorphShape() = default;

    // `ratio` runs from 0 (the start shape) to 1 (the end shape).
    virtual bool draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
                      float ratio, const ColorTransform* colour = nullptr) = 0;
    virtual int32_t getFillStyleCount() const = 0;
    virtual int32_t getLineStyleCount() const = 0;
    // Morph styles, owned by the shape.
    virtual void setFillStyle(int32_t index, std::unique_ptr<GPUFillStyle> style) = 0;
    virtual void setLineStyle(int32_t index, std::unique_ptr<GPUStrokeStyle> style) = 0;
    virtual size_t getMemorySize() const = 0;

    // The following shape of a morph shape list's chain; the list owns both.
    IGPUMorphShape* next = nullptr;
};

// A curve command of one outline: control point, then anchor.
struct GPUMorphCurve {
    int32_t controlX = 0;
    int32_t controlY = 0;
    int32_t anchorX = 0;
    int32_t anchorY = 0;
};

// Every command carries the start-shape and the end-shape version of its points.
class IGPUMorphShapeBuilder {
public:
    virtual ~IGPUMorphShapeBuilder() = default;

    virtual void setLargeCoordinates(bool on) = 0;
    virtual void beginShape(int32_t fillStyleCount, int32_t lineStyleCount) = 0;
    virtual std::unique_ptr<IGPUMorphShape> endShape() = 0;
    virtual void setFillStyle0(int32_t index) = 0;
    virtual void setFillStyle1(int32_t index) = 0;
    virtual void setLineStyle(int32_t index) = 0;
    virtual void moveTo(const SPOINT& start, const SPOINT& end) = 0;
    virtual void lineTo(const SPOINT& start, const SPOINT& end) = 0;
    virtual void curveTo(const GPUMorphCurve& start, const GPUMorphCurve& end) = 0;
};

} // namespace render
