// The geometry values the display tests hand to natives, each made by its class's
// constructor as the movie's code.
#pragma once

#include "testsupport/PlayerApiTest.h"

#include "api/display/GeometryObject.h"

#include <vector>

namespace ovrik::test {

class GeometryValuesTest : public PlayerApiTest {
protected:
    MatrixObject* matrix(double a, double b, double c, double d, double tx, double ty)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Matrix), "nnnnnn", a, b, c, d,
                                                       tx, ty);
                  }),
                  nullptr);
        return dynamic_cast<MatrixObject*>(made);
    }
    // The multipliers (red, green, blue, alpha), then the offsets.
    ColorTransformObject* colorTransform(const std::vector<double>& f)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ColorTransform), "nnnnnnnn",
                                                       f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
                  }),
                  nullptr);
        return dynamic_cast<ColorTransformObject*>(made);
    }
};

} // namespace ovrik::test
