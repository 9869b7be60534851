// The native half of vello.geom.Utils3D: projections of points through a Matrix3D and the
// aim of a matrix toward a point, all static. The class makes no instances.
#pragma once

#include "vm/core/ClassClosure.h"

namespace ovrik {

class Matrix3DObject;
class Vector3DObject;

class Utils3DClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // ArgumentError CantInstantiate, always.
    Atom construct(int32_t argc, Atom* argv) override;

    // M (x, y, z, 1) with x, y and z divided by w (w kept); a w of 0 gives infinities.
    ScriptObject* projectVector(Matrix3DObject* m, Vector3DObject* v);
    // Each whole (x, y, z) of verts through M: x / w and y / w into projectedVerts, 1 / w
    // into every third uvt. Both outputs are lengthened to fit; nothing is projected when
    // uvts stays shorter than verts.
    void projectVectors(Matrix3DObject* m, ScriptObject* verts, ScriptObject* projectedVerts, ScriptObject* uvts);
    // A copy of mat turned toward pos, by percent (0..1) of the way.
    ScriptObject* pointTowards(double percent, Matrix3DObject* mat, Vector3DObject* pos, Vector3DObject* at,
                               Vector3DObject* up);
};

} // namespace ovrik
