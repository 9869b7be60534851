// The geometry values the display tests hand to natives, each made by its class's
// constructor as the movie's code, and the calls, reads and writes of their members in
// the movie's name.
#pragma once

#include "testsupport/PlayerApiTest.h"

#include "api/display/GeometryObject.h"

#include <string>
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

    // `object.method(args)` in the movie's name; `lastError` gets the error number (0 for
    // none).
    Atom invoke(ScriptObject* object, const char* method, const char* signature, auto... values)
    {
        Atom result = undefinedAtom;
        lastError = errorIdOf(asMovie(
            [&] { result = toplevel->callPublicMethod(object->atom(), str(method), signature, values...); }));
        return result;
    }
    void assign(ScriptObject* object, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }), nullptr) << name;
    }
    // The same, `lastError` getting the error number.
    void tryAssign(ScriptObject* object, const char* name, Atom value)
    {
        lastError = errorIdOf(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }));
    }
    std::string get(ScriptObject* object, const char* name)
    {
        return coretest::text(core.atomToString(read(object, name)));
    }
    Atom read(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }

    int32_t lastError = 0;
};

} // namespace ovrik::test
