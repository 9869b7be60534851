#include "render/gpu/triangulation/TriangulationMorphShape.h"

#include "render/gpu/GPUStyles.h"

#include <cmath>

namespace render::Triangulation {

TriangulationMorphShape::TriangulationMorphShape(IGPUShapeBuilder* builder) : m_shapeBuilder(builder) {}

TriangulationMorphShape::~TriangulationMorphShape() { discardCached(); }

bool TriangulationMorphShape::draw(IGPURenderInterface* renderInterface, const MATRIX& matrix,
                                   const Scale9Mapping* scale9, float ratio, const ColorTransform* colour)
{
    IGPUShape* shape = prepare(ratio);
    return shape && shape->draw(renderInterface, matrix, scale9, colour);
}

void TriangulationMorphShape::setFillStyle(int32_t index, std::unique_ptr<GPUFillStyle> style)
{
    // The slots lent to the shape come back first.
    discardCached();
    if (index >= 0 && size_t(index) < m_fillStyles.size())
        m_fillStyles[size_t(index)] = std::move(style);
}

void TriangulationMorphShape::setLineStyle(int32_t index, std::unique_ptr<GPUStrokeStyle> style)
{
    // The slots lent to the shape come back first.
    discardCached();
    if (index >= 0 && size_t(index) < m_lineStyles.size())
        m_lineStyles[size_t(index)] = std::move(style);
}

size_t TriangulationMorphShape::getMemorySize() const
{
    return sizeof(int32_t) * m_coordinates.capacity() + m_commands.capacity() +
           sizeof(void*) * (m_fillStyles.capacity() + m_lineStyles.capacity()) +
           (m_cached ? m_cached->getMemorySize() : 0);
}

void TriangulationMorphShape::setupStyles(int32_t fillCount, int32_t lineCount)
{
    if (fillCount > 0)
        m_fillStyles.resize(size_t(fillCount) + 1);
    if (lineCount > 0)
        m_lineStyles.resize(size_t(lineCount) + 1);
}

void TriangulationMorphShape::recordPoints(Command command, std::initializer_list<int32_t> coordinates)
{
    m_commands.push_back(command);
    m_coordinates.reserve(m_coordinates.size() + coordinates.size());
    for (int32_t value : coordinates)
        m_coordinates.push_back(value);
}

void TriangulationMorphShape::recordStyle(Command narrow, int32_t index)
{
    if (index >= 0 && index < 256) {
        m_commands.push_back(narrow);
        m_commands.push_back(uint8_t(index));
        return;
    }
    m_commands.push_back(uint8_t(narrow + (kFillStyle0Wide - kFillStyle0)));
    const auto value = uint32_t(index);
    for (int32_t shift = 0; shift < 32; shift += 8)
        m_commands.push_back(uint8_t(value >> shift));
}

int32_t TriangulationMorphShape::interpolate(int32_t start, int32_t end, float ratio)
{
    // The difference of two 32-bit values needs 33 bits.
    const float delta = ratio * float(int64_t(end) - start);
    return sat_cast<int32_t>(double(start) + std::trunc(double(delta)));
}

void TriangulationMorphShape::discardCached()
{
    if (!m_cached)
        return;
    // The styles were only lent to the shape.
    for (size_t i = 1; i < m_fillStyles.size(); ++i) {
        if (auto style = m_cached->takeFillStyle(int32_t(i)))
            m_fillStyles[i] = std::move(style);
    }
    for (size_t i = 1; i < m_lineStyles.size(); ++i) {
        if (auto style = m_cached->takeLineStyle(int32_t(i)))
            m_lineStyles[i] = std::move(style);
    }
    m_cached.reset();
}

IGPUShape* TriangulationMorphShape::prepare(float ratio)
{
    if ((m_cached && m_ratio == ratio) || !m_shapeBuilder)
        return m_cached.get();
    discardCached();
    m_ratio = ratio;
    m_shapeBuilder->setStreamingMode(true);
    m_shapeBuilder->beginShape(int32_t(m_fillStyles.size()), int32_t(m_lineStyles.size()));
    replay(ratio);
    m_cached = m_shapeBuilder->endShape();
    m_shapeBuilder->setStreamingMode(false);
    if (!m_cached)
        return nullptr;
    // Lent until the shape is discarded; a slot the shape lacks keeps its style here.
    for (size_t i = 1; i < m_fillStyles.size(); ++i) {
        if (!m_fillStyles[i] || i > size_t(m_cached->getFillStyleCount()))
            continue;
        m_fillStyles[i]->setMorphRatio(ratio);
        m_cached->setFillStyle(int32_t(i), std::move(m_fillStyles[i]));
    }
    for (size_t i = 1; i < m_lineStyles.size(); ++i) {
        if (!m_lineStyles[i] || i > size_t(m_cached->getLineStyleCount()))
            continue;
        m_lineStyles[i]->setMorphRatio(ratio);
        m_cached->setLineStyle(int32_t(i), std::move(m_lineStyles[i]));
    }
    return m_cached.get();
}

void TriangulationMorphShape::replay(float ratio)
{
    IGPUShapeBuilder& builder = *m_shapeBuilder;
    size_t at = 0;
    const auto next = [&]() {
        const int32_t value = interpolate(m_coordinates[at], m_coordinates[at + 2], ratio);
        ++at;
        return value;
    };
    for (size_t c = 0; c < m_commands.size();) {
        const uint8_t command = m_commands[c++];
        if (command <= kCurveTo) {
            if (command == kCurveTo) {
                // Start control and anchor, then the end's: each value pairs with the
                // one four places on.
                int32_t v[4];
                for (int32_t k = 0; k < 4; ++k)
                    v[k] = interpolate(m_coordinates[at + size_t(k)], m_coordinates[at + 4 + size_t(k)], ratio);
                at += 8;
                builder.curveTo(v[0], v[1], v[2], v[3]);
                continue;
            }
            const int32_t x = next();
            const int32_t y = next();
            at += 2;
            if (command == kMoveTo)
                builder.moveTo(x, y);
            else
                builder.lineTo(x, y);
            continue;
        }
        int32_t index = 0;
        int32_t kind = command;
        if (command >= kFillStyle0Wide) {
            uint32_t value = 0;
            for (int32_t shift = 0; shift < 32; shift += 8)
                value |= uint32_t(m_commands[c++]) << shift;
            index = int32_t(value);
            kind -= kFillStyle0Wide - kFillStyle0;
        } else {
            index = m_commands[c++];
        }
        if (kind == kFillStyle0)
            builder.setFillStyle0(index, 1);
        else if (kind == kFillStyle1)
            builder.setFillStyle1(index, 1);
        else
            builder.setLineStyle(index);
    }
}

TriangulationMorphShapeBuilder::TriangulationMorphShapeBuilder() = default;
TriangulationMorphShapeBuilder::~TriangulationMorphShapeBuilder() = default;

void TriangulationMorphShapeBuilder::beginShape(int32_t fillStyleCount, int32_t lineStyleCount)
{
    m_current = std::make_unique<TriangulationMorphShape>(m_shapeBuilder);
    m_current->setupStyles(fillStyleCount, lineStyleCount);
}

std::unique_ptr<IGPUMorphShape> TriangulationMorphShapeBuilder::endShape() { return std::move(m_current); }

void TriangulationMorphShapeBuilder::setFillStyle0(int32_t index)
{
    if (m_current)
        m_current->recordStyle(TriangulationMorphShape::kFillStyle0, index);
}

void TriangulationMorphShapeBuilder::setFillStyle1(int32_t index)
{
    if (m_current)
        m_current->recordStyle(TriangulationMorphShape::kFillStyle1, index);
}

void TriangulationMorphShapeBuilder::setLineStyle(int32_t index)
{
    if (m_current)
        m_current->recordStyle(TriangulationMorphShape::kLineStyle, index);
}

void TriangulationMorphShapeBuilder::moveTo(const SPOINT& start, const SPOINT& end)
{
    if (m_current)
        m_current->recordPoints(TriangulationMorphShape::kMoveTo, {start.x, start.y, end.x, end.y});
}

void TriangulationMorphShapeBuilder::lineTo(const SPOINT& start, const SPOINT& end)
{
    if (m_current)
        m_current->recordPoints(TriangulationMorphShape::kLineTo, {start.x, start.y, end.x, end.y});
}

void TriangulationMorphShapeBuilder::curveTo(const GPUMorphCurve& start, const GPUMorphCurve& end)
{
    if (m_current) {
        m_current->recordPoints(TriangulationMorphShape::kCurveTo,
                                {start.controlX, start.controlY, start.anchorX, start.anchorY, end.controlX,
                                 end.controlY, end.anchorX, end.anchorY});
    }
}

} // namespace render::Triangulation
