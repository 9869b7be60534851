// The compiled bodies and the natives of the test block gluecalls. Each twin computes
// the same result, so that a call through either shows the same outcome.
#include "vm/exec/glue/tests/CallNatives.h"
#include "vm/exec/glue/tests/gluecalls_compiled.h"
#include "vm/exec/glue/tests/gluecalls_ids.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"

#include <string>

namespace ovrik::test {

void* pointScratchTop = nullptr;

namespace {

AvmCore* coreOf(ScriptObject* object) { return object->vtable()->traits()->core(); }

String* labelOf(AvmCore* core, std::int32_t n, String* suffix)
{
    std::string text = std::to_string(n);
    if (suffix) {
        const Utf8StringHolder holder(suffix);
        text.append(holder.c_str(), size_t(holder.length()));
    }
    return core->internStringLatin1(text.c_str());
}

std::int32_t gatherOf(const char* name, std::int32_t first, const Atom* rest, std::uint32_t restCount)
{
    record(name, {std::to_string(first), describeRest(rest, restCount)});
    return std::int32_t(restCount);
}

} // namespace
} // namespace ovrik::test

namespace ovrik::gluecalls::compiled {

bool isEven(ScriptObject*, std::int32_t n, MethodEnv*)
{
    return n % 2 == 0;
}

String* label(ScriptObject*, std::int32_t n, String* suffix, MethodEnv* env)
{
    return test::labelOf(env->core(), n, suffix);
}

std::int32_t gather(ScriptObject*, std::int32_t first, const Atom* restAtoms, std::uint32_t restCount, ArrayObject*,
                    MethodEnv*)
{
    return test::gatherOf("gather", first, restAtoms, restCount);
}

Atom nothing(ScriptObject*, MethodEnv*)
{
    test::record("nothing", {});
    return undefinedAtom;
}

double half(ScriptObject*, double n, MethodEnv*)
{
    return n / 2;
}

Atom outer(ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

std::int32_t outer_twice(Atom, std::int32_t n, MethodEnv*)
{
    return 2 * n;
}

Atom Point_iinit(ScriptObject* self, std::int32_t x, const Atom*, std::uint32_t restCount, ArrayObject*,
                 MethodEnv* env)
{
    test::pointScratchTop = env->core()->gc()->scratchTop();
    test::record("Point", {std::to_string(x), std::to_string(restCount)});
    if (x < 0)
        env->toplevel()->throwTypeError(errors::kCheckTypeFailed);
    storeSlotAtom(self, slot::Point_x - 1, makeIntAtom(x));
    return undefinedAtom;
}

ScriptObject* Point_get_maker(ScriptObject* self, MethodEnv*)
{
    const Atom held = getSlotAtom(self, slot::Point_held - 1);
    return isObject(held) ? atomPtr<ScriptObject>(held) : nullptr;
}

} // namespace ovrik::gluecalls::compiled

namespace ovrik::gluecalls::natives {

bool isEvenNative(ScriptObject*, std::int32_t n)
{
    return n % 2 == 0;
}

String* labelNative(ScriptObject* global, std::int32_t n, String* suffix)
{
    return test::labelOf(test::coreOf(global), n, suffix);
}

std::int32_t gatherNative(ScriptObject*, std::int32_t first, const Atom* rest, std::uint32_t restCount)
{
    return test::gatherOf("gather", first, rest, restCount);
}

void nothingNative(ScriptObject*)
{
    test::record("nothing", {});
}

double halfNative(ScriptObject*, double n)
{
    return n / 2;
}

} // namespace ovrik::gluecalls::natives
