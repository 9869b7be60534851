// The hand-written bodies of the script-tag tests' modules: each records that it ran.
#include "player/script3/tests/ScriptTagsLog.h"
#include "player/script3/tests/scriptextra_compiled.h"
#include "player/script3/tests/scripttags_compiled.h"

#include "api/display/MovieClipObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::test {

std::vector<std::string>& scriptLog()
{
    static std::vector<std::string> log;
    return log;
}

std::function<void(ScriptObject*)>& documentFrameScript()
{
    static std::function<void(ScriptObject*)> script;
    return script;
}

} // namespace ovrik::test

namespace ovrik::scripttags::compiled {

using glue::constructSuper;

namespace {

Atom construct(const char* entry, ScriptObject* self, MethodEnv* env)
{
    test::scriptLog().emplace_back(entry);
    constructSuper(env, self);
    return undefinedAtom;
}

} // namespace

Atom Child_iinit(ScriptObject* self, MethodEnv* env)
{
    return construct("new Child", self, env);
}

Atom Square_iinit(ScriptObject* self, MethodEnv* env)
{
    return construct("new Square", self, env);
}

Atom Plain_iinit(ScriptObject* self, MethodEnv* env)
{
    return construct("new Plain", self, env);
}

Atom Bytes_iinit(ScriptObject* self, MethodEnv* env)
{
    return construct("new Bytes", self, env);
}

String* Plain_greet(ScriptObject*, MethodEnv*)
{
    test::scriptLog().emplace_back("greet");
    return nullptr;
}

std::int32_t Plain_get_size(ScriptObject*, MethodEnv*)
{
    test::scriptLog().emplace_back("get size");
    return 0;
}

Atom Plain_set_label(ScriptObject*, String*, MethodEnv*)
{
    test::scriptLog().emplace_back("set label");
    return undefinedAtom;
}

Atom Broken_iinit(ScriptObject*, MethodEnv* env)
{
    throwVerifyError(env->toplevel(), 1107);
}

// ActionScript allows statements before super(): this one makes a display object.
Atom Early_iinit(ScriptObject* self, MethodEnv* env)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Shape), "");
    return construct("new Early", self, env);
}

Atom Document_cinit(ScriptObject*, MethodEnv*)
{
    test::scriptLog().emplace_back("Document script");
    return undefinedAtom;
}

// The document registers its frame script, bound to it, for frames 1 to 3.
Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    construct("new Document", self, env);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    const Atom script = toplevel->getPublicProperty(self->atom(), env->core()->internConstantString("frameScript"));
    Atom pairs[] = {makeIntAtom(0), script, makeIntAtom(1), script, makeIntAtom(2), script};
    static_cast<MovieClipObject*>(self)->addFrameScript(pairs, 6);
    return undefinedAtom;
}

Atom Document_frameScript(ScriptObject* self, MethodEnv*)
{
    if (test::documentFrameScript())
        test::documentFrameScript()(self);
    return undefinedAtom;
}

} // namespace ovrik::scripttags::compiled

namespace ovrik::scriptextra::compiled {

Atom Failing_cinit(ScriptObject*, MethodEnv* env)
{
    test::scriptLog().emplace_back("Failing script");
    env->toplevel()->throwTypeError(1009);
}

} // namespace ovrik::scriptextra::compiled
