// The shape block of a movie description: fill and line styles and the primitives
// (rectangles, ellipses, polygons, paths) that become shape records.
#pragma once

#include "tools/swfgen/Records.h"
#include "tools/swfgen/Statement.h"

#include <functional>
#include <memory>
#include <string>

namespace swfgen {

class ShapeBuilder {
public:
    // characterId resolves the bitmap of a bitmap fill.
    using CharacterLookup = std::function<uint16_t(const Statement&, const std::string&)>;

    explicit ShapeBuilder(CharacterLookup characterId);
    ~ShapeBuilder();

    // One statement of the block: fill, line, rect, ellipse, poly or path.
    void add(const Statement& statement);
    const Shape& shape() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace swfgen
