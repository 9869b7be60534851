// The input-method client of the composition tests (imevalues.as3d): its members log
// their calls and answer what the test's script says.
#include "api/display/tests/ImeValues.h"
#include "api/display/tests/imevalues_compiled.h"

#include "testsupport/BodyHelpers.h"

#include "vm/builtins/VectorObject.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::imevalues {

ClientScript& clientScript()
{
    static ClientScript script;
    return script;
}

} // namespace ovrik::imevalues

namespace ovrik::imevalues::compiled {

using namespace test::bodies;

namespace {

Atom answer(MethodEnv* env, const std::string& member, const std::string& arguments = {})
{
    ClientScript& script = clientScript();
    script.calls.push_back(arguments.empty() ? member : member + " " + arguments);
    return script.answer ? script.answer(env, member) : undefinedAtom;
}

std::string numbers(int32_t a, int32_t b) { return std::to_string(a) + " " + std::to_string(b); }

} // namespace

Atom ImeClient_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom BareClient_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom ImeClient_updateComposition(ScriptObject*, String* composition, Atom attributes, int32_t start, int32_t end,
                                 MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    std::string ranges = "null";
    if (isObject(attributes)) {
        auto* vector = dynamic_cast<ObjectVectorObject*>(atomPtr<ScriptObject>(attributes));
        ranges = "[";
        for (uint32_t i = 0; vector && i < vector->length(); ++i) {
            const Atom range = vector->getUintProperty(i);
            ranges += (i ? " " : "") + (isObject(range) ? text(env, read(env, range, "relativeStart")) + "-" +
                                                              text(env, read(env, range, "relativeEnd")) + ":" +
                                                              text(env, read(env, range, "selected")) + ":" +
                                                              text(env, read(env, range, "converted"))
                                                        : std::string("null"));
        }
        ranges += "]";
    }
    answer(env, "updateComposition", text(env, stringAtom(composition)) + " " + ranges + " " + numbers(start, end));
    return undefinedAtom;
}

Atom ImeClient_confirmComposition(ScriptObject*, String* composition, bool preserveSelection, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    answer(env, "confirmComposition", text(env, stringAtom(composition)) + (preserveSelection ? " true" : " false"));
    return undefinedAtom;
}

Atom ImeClient_getTextBounds(ScriptObject*, int32_t startIndex, int32_t endIndex, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return answer(env, "getTextBounds", numbers(startIndex, endIndex));
}

Atom ImeClient_get_compositionStartIndex(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return answer(env, "compositionStartIndex");
}

Atom ImeClient_get_compositionEndIndex(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return answer(env, "compositionEndIndex");
}

Atom ImeClient_get_verticalTextLayout(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return answer(env, "verticalTextLayout");
}

Atom ImeClient_get_selectionAnchorIndex(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return answer(env, "selectionAnchorIndex");
}

Atom ImeClient_get_selectionActiveIndex(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return answer(env, "selectionActiveIndex");
}

Atom ImeClient_selectRange(ScriptObject*, int32_t anchorIndex, int32_t activeIndex, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    answer(env, "selectRange", numbers(anchorIndex, activeIndex));
    return undefinedAtom;
}

Atom ImeClient_getTextInRange(ScriptObject*, int32_t startIndex, int32_t endIndex, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return answer(env, "getTextInRange", numbers(startIndex, endIndex));
}

} // namespace ovrik::imevalues::compiled
