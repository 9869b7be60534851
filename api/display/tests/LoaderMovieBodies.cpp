// The loader movie's bodies. The document makes a Loader at (100, 100), shows it, listens
// on its content LoaderInfo for the load's events (each traced as "loader <type>", with
// the status of "httpStatus" and the content's size on "init") and loads the second movie
// from its file.
#include "api/display/tests/loadermovie_compiled.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "testsupport/BodyHelpers.h"

#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <string>

namespace ovrik::loadermovie::compiled {

using namespace test::bodies;

Atom Main_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    PlayerToplevel* const toplevel = toplevelOf(env);
    ScriptObject* const loader = toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Loader), "");
    toplevel->setPublicProperty(loader, name(env, "x"), makeIntAtom(100));
    toplevel->setPublicProperty(loader, name(env, "y"), makeIntAtom(100));
    toplevel->callPublicMethod(self->atom(), name(env, "addChild"), "o", loader);
    const Atom info = read(env, loader->atom(), "contentLoaderInfo");
    const Atom handler = read(env, self->atom(), "onEvent");
    for (const char* type : {"open", "init", "httpStatus", "complete", "ioError", "securityError"})
        toplevel->callPublicMethod(info, name(env, "addEventListener"), "sa", type, handler);
    ScriptObject* const request = toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::URLRequest),
                                                            "s", "file://" TARMO_LOADED_CHILD);
    toplevel->callPublicMethod(loader->atom(), name(env, "load"), "o", request);
    trace(env, "loading");
    return undefinedAtom;
}

Atom Main_onEvent(ScriptObject*, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const std::string type = text(env, read(env, event->atom(), "type"));
    std::string line = "loader " + type;
    if (type == "httpStatus")
        line += " " + text(env, read(env, event->atom(), "status"));
    if (type == "init") {
        const Atom info = read(env, event->atom(), "target");
        line += " " + text(env, read(env, info, "width")) + "x" + text(env, read(env, info, "height"));
    }
    trace(env, line);
    return undefinedAtom;
}

} // namespace ovrik::loadermovie::compiled
