// vello.filesystem.File's compiled constructor: the FileReference construction, then a
// path given as a "file:", "app:" or "app-storage:" URL goes to the `url` setter and any
// other to the `nativePath` setter, through the method table.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ovrik::playerglobal::compiled {

namespace {

// Whether `path` starts with one of the three URL schemes of a File, in any letter case.
bool isFileUrl(String* path)
{
    const Utf8StringHolder text(path);
    const std::string_view value(text.c_str(), size_t(text.length()));
    for (const std::string_view scheme : {"file:", "app:", "app-storage:"}) {
        if (value.size() >= scheme.size()
            && std::equal(scheme.begin(), scheme.end(), value.begin(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return true;
    }
    return false;
}

} // namespace

Atom File_iinit(ScriptObject* self, String* path, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    if (!path)
        return undefinedAtom;
    aotCheckReceiver(env, self);
    Atom argv[] = {self->atom(), stringAtom(path)};
    const uint32_t setter = isFileUrl(path) ? disp::File_set_url : disp::File_set_nativePath;
    self->vtable()->methodEnv(setter - 1)->invokeAtoms(1, argv);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
