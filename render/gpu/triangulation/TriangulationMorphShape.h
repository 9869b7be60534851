// Morph shapes on the GPU path: the paired path commands of the start and the end shape
// are recorded once, and each draw at a new ratio replays them, interpolated, into the
// render interface's shape builder. The shape for the last ratio is kept; the morph
// shape owns its morph styles throughout and lends them to that shape.
#pragma once

#include "render/gpu/GPUShape.h"
#include "render/gpu/triangulation/TriangulationList.h"

#include <cstdint>
#include <memory>

namespace render::Triangulation {

class TriangulationMorphShape final : public IGPUMorphShape {
public:
    enum Command : uint8_t {
        kMoveTo = 0,
        kLineTo = 1,
        kCurveTo = 2,
        // One-byte style indexes, then the same commands with four-byte ones.
        kFillStyle0 = 3,
        kFillStyle1 = 4,
        kLineStyle = 5,
        kFillStyle0Wide = 6,
        kFillStyle1Wide = 7,
        kLineStyleWide = 8,
    };

    explicit TriangulationMorphShape(IGPUShapeBuilder* builder);
    ~TriangulationMorphShape() override;

    // Rebuilds the shape when the ratio differs from the last one's, then draws it.
    bool draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
              float ratio, const ColorTransform* colour = nullptr) override;
    int32_t getFillStyleCount() const override { return int32_t(m_fillStyles.size()); }
    int32_t getLineStyleCount() const override { return int32_t(m_lineStyles.size()); }
    // Into an existing slot of the tables `beginShape` sized.
    void setFillStyle(int32_t index, std::unique_ptr<GPUFillStyle> style) override;
    void setLineStyle(int32_t index, std::unique_ptr<GPUStrokeStyle> style) override;
    size_t getMemorySize() const override;

    // The recording side.
    void setupStyles(int32_t fillCount, int32_t lineCount);
    void recordPoints(Command command, std::initializer_list<int32_t> coordinates);
    void recordStyle(Command narrow, int32_t index);
    // The shape for `ratio`: rebuilt unless the last one was built for exactly it, or no
    // builder is there to rebuild it.
    IGPUShape* prepare(float ratio);
    // Interpolated towards zero: start + trunc(ratio (end - start)).
    static int32_t interpolate(int32_t start, int32_t end, float ratio);

    IGPUShape* cached() const { return m_cached.get(); }
    const TriangulationList<uint8_t>& commands() const { return m_commands; }

private:
    void replay(float ratio);
    // Takes the lent styles back and deletes the shape.
    void discardCached();

    TriangulationList<int32_t> m_coordinates;
    TriangulationList<uint8_t> m_commands;
    std::unique_ptr<IGPUShape> m_cached;
    IGPUShapeBuilder* m_shapeBuilder = nullptr;
    TriangulationList<std::unique_ptr<GPUFillStyle>> m_fillStyles;
    TriangulationList<std::unique_ptr<GPUStrokeStyle>> m_lineStyles;
    float m_ratio = 0;
};

class TriangulationMorphShapeBuilder final : public IGPUMorphShapeBuilder {
public:
    TriangulationMorphShapeBuilder();
    ~TriangulationMorphShapeBuilder() override;

    // The builder the morph shapes rebuild through; the render interface's own.
    void setShapeBuilder(IGPUShapeBuilder* builder) { m_shapeBuilder = builder; }

    // The shapes are built at every ratio from the recording.
    void setLargeCoordinates(bool) override {}
    void beginShape(int32_t fillStyleCount, int32_t lineStyleCount) override;
    std::unique_ptr<IGPUMorphShape> endShape() override;
    void setFillStyle0(int32_t index) override;
    void setFillStyle1(int32_t index) override;
    void setLineStyle(int32_t index) override;
    void moveTo(const SPOINT& start, const SPOINT& end) override;
    void lineTo(const SPOINT& start, const SPOINT& end) override;
    void curveTo(const GPUMorphCurve& start, const GPUMorphCurve& end) override;

private:
    std::unique_ptr<TriangulationMorphShape> m_current;
    IGPUShapeBuilder* m_shapeBuilder = nullptr;
};

} // namespace render::Triangulation
