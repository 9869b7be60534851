// Hand-written bodies of the compiled methods of the test blocks. They record their
// arguments like the test natives do.
#include "vm/exec/glue/tests/TestNatives.h"
#include "vm/exec/glue/tests/gluebase_compiled.h"
#include "vm/exec/glue/tests/gluegame_compiled.h"
#include "vm/exec/glue/tests/gluetest_compiled.h"

#include <string>

namespace ovrik::gluebase::compiled {

Atom Function_static_emptyCtor(ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

Atom Function_static_emptyCtor_empty(Atom, MethodEnv*)
{
    return undefinedAtom;
}

} // namespace ovrik::gluebase::compiled

namespace ovrik::gluetest::compiled {

using test::describeAtom;
using test::describeDouble;
using test::describeRest;
using test::describeString;
using test::record;

Atom EventDispatcher_iinit(ScriptObject* self, ScriptObject*, MethodEnv*)
{
    test::dispatcherConstructions.push_back(self);
    record("EventDispatcher()", {});
    return undefinedAtom;
}

Atom EventDispatcher_ctor(ScriptObject*, ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

String* EventDispatcher_toString(ScriptObject*, MethodEnv*)
{
    return nullptr;
}

double Sprite_measure(ScriptObject*, double w, std::int32_t h, std::uint32_t scale, bool flag, String* label,
                      Namespace* space, Atom any, Atom object, ScriptObject* g, MethodEnv*)
{
    record("measure", {describeDouble(w), std::to_string(h), std::to_string(scale), flag ? "true" : "false",
                       describeString(label), space ? "namespace" : "null", describeAtom(any), describeAtom(object),
                       g ? "object" : "null"});
    return w * h;
}

ScriptObject* Sprite_collect(ScriptObject*, String* first, const Atom* restAtoms, std::uint32_t restCount,
                             ArrayObject* rest, MethodEnv*)
{
    record("collect", {describeString(first), describeRest(restAtoms, restCount), rest ? "array" : "no array"});
    return nullptr;
}

bool Sprite_collect_each(Atom self, Atom item, const Atom* restAtoms, std::uint32_t restCount, ArrayObject*,
                         MethodEnv*)
{
    record("each", {describeAtom(self), describeAtom(item), describeRest(restAtoms, restCount)});
    return restCount == 0;
}

// Answers the receiver it runs with.
Atom Sprite_collect_peek(Atom self, MethodEnv*)
{
    return self;
}

Atom Sprite_spread(ScriptObject*, const Atom* restAtoms, std::uint32_t restCount, ArrayObject*, MethodEnv*)
{
    record("spread", {describeRest(restAtoms, restCount)});
    return makeIntAtom(std::int32_t(restCount));
}

double area(ScriptObject*, double w, std::int32_t h, MethodEnv*)
{
    record("area", {describeDouble(w), std::to_string(h)});
    return w * h;
}

Atom MovieClip_iinit(ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

Atom MovieClip_stop(ScriptObject*, MethodEnv*)
{
    record("stop", {});
    return undefinedAtom;
}

Atom MovieClip_gotoAndPlay(ScriptObject*, Atom frame, String* scene, MethodEnv*)
{
    record("gotoAndPlay", {describeAtom(frame), describeString(scene)});
    return undefinedAtom;
}

} // namespace ovrik::gluetest::compiled

namespace ovrik::gluegame::compiled {

Atom S_23_cinit(ScriptObject* self, MethodEnv*)
{
    test::classInitialisersRun.push_back(self);
    return undefinedAtom;
}

Atom S_23_iinit(ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

Atom S_23_frame125(ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

Atom MainTimeline_iinit(ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

#ifndef TARMO_LEAVE_OUT_FRAME1
Atom MainTimeline_frame1(ScriptObject*, MethodEnv*)
{
    test::record("frame1", {});
    return undefinedAtom;
}
#endif

Atom MainTimeline_inicioArrastrar(ScriptObject*, Atom e, MethodEnv*)
{
    test::record("inicioArrastrar", {test::describeAtom(e)});
    return undefinedAtom;
}

} // namespace ovrik::gluegame::compiled
