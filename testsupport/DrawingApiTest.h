// The drawing natives' tests over both real libraries: the Graphics of a script-made Shape,
// its node's command list as text (DrawingCommands.h), and the arrays and vectors the
// drawing calls take.
#pragma once

#include "testsupport/DrawingCommands.h"
#include "testsupport/PlayerApiTest.h"

#include "api/display/GraphicsObject.h"
#include "api/display/ShapeObject.h"
#include "player/display/SObject.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/VectorClass.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace ovrik::test {

class DrawingApiTest : public PlayerApiTest {
protected:
    using Lines = std::vector<std::string>;

    DrawingApiTest() { graphics = newGraphics(); }

    // The Graphics of a new script-made Shape.
    GraphicsObject* newGraphics()
    {
        auto* shape = dynamic_cast<ShapeObject*>(construct(pg::cid::Shape));
        GraphicsObject* made = nullptr;
        EXPECT_NE(shape, nullptr);
        EXPECT_EQ(asMovie([&] { made = shape->get_graphics(); }), nullptr);
        return made;
    }
    static vello::SObject* nodeOf(GraphicsObject* g) { return g->m_sobject.value(); }
    static Lines commandsOf(GraphicsObject* g) { return testsupport::drawingCommands(nodeOf(g)->graphics()); }
    // What `graphics`' node records, and whether it has drawing data at all.
    Lines commands() const { return commandsOf(graphics); }
    bool hasData() const { return nodeOf(graphics)->graphics() != nullptr; }

    ArrayObject* array(std::initializer_list<double> values)
    {
        std::vector<Atom> atoms;
        for (double value : values)
            atoms.push_back(core.doubleToAtom(value));
        auto* arrays = static_cast<ArrayClass*>(toplevel->arrayClass());
        return arrays->newArrayFromAtoms(atoms.data(), uint32_t(atoms.size()));
    }
    IntVectorObject* ints(std::initializer_list<int32_t> values)
    {
        IntVectorObject* made = IntVectorClass::of(toplevel)->newVector(uint32_t(values.size()));
        std::copy(values.begin(), values.end(), made->data());
        return made;
    }
    DoubleVectorObject* numbers(std::initializer_list<double> values)
    {
        DoubleVectorObject* made = DoubleVectorClass::of(toplevel)->newVector(uint32_t(values.size()));
        std::copy(values.begin(), values.end(), made->data());
        return made;
    }

    GraphicsObject* graphics = nullptr;
    Gelmo::GCRoot m_drawingRoot{gc(), this, sizeof(*this)};
};

} // namespace ovrik::test
