// Hand-written bodies of the compiled methods of the gluenames block.
#include "vm/exec/glue/tests/NamesBodies.h"
#include "vm/exec/glue/tests/gluenames_compiled.h"

namespace ovrik::gluenames::compiled {

// Area and sides answer values the interface-call tests can tell apart.
double Shape_area(ScriptObject*, std::int32_t scale, MethodEnv* env)
{
    test::lastShapeMethod = env;
    return 2.5 * scale;
}

std::int32_t Shape_get_sides(ScriptObject*, MethodEnv* env)
{
    test::lastShapeMethod = env;
    return 4;
}

String* Shape_describe(ScriptObject*, MethodEnv* env)
{
    test::lastShapeMethod = env;
    return nullptr;
}

Atom Bag_open(ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

Atom gluenames_runs_init(ScriptObject*, MethodEnv*)
{
    ++test::countedScriptRuns;
    return undefinedAtom;
}

} // namespace ovrik::gluenames::compiled
