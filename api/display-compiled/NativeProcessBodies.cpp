// vello.desktop's native process, compiled half: the startup record with the checks of
// its setters, `isSupported`, the checks `start` makes before the native start, and the
// quoting utility, which `start` never applies (no shell sees the arguments).
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/desktop/process/NativeProcessObject.h"
#include "api/filesystem/FileClass.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/RegExpClass.h"
#include "vm/builtins/RegExpObject.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/BuiltinGlueNatives.h"

namespace ovrik::playerglobal::compiled {

namespace {

using detail::callVirtual;
using detail::constant;
using detail::objectAtomOf;
using detail::objectOf;

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

[[noreturn]] void throwArgumentError(MethodEnv* env, int32_t id)
{
    ErrorClass::throwError(env->toplevel()->argumentErrorClass(), id);
}

bool isValidExecutable(MethodEnv* env, ScriptObject* file)
{
    auto* processes = static_cast<NativeProcessClass*>(playerToplevel(env)->getPlayerClass(cid::NativeProcess));
    return processes->isValidExecutable(static_cast<FileObject*>(file));
}

// ArgumentError 3215 unless the File names an existing directory.
void checkDirectory(MethodEnv* env, ScriptObject* directory)
{
    if (callVirtual(directory, disp::File_get_exists) != trueAtom
        || callVirtual(directory, disp::File_get_isDirectory) != trueAtom)
        throwArgumentError(env, errors::kInvalidWorkingDirectory);
}

} // namespace

// --- NativeProcessStartupInfo ---

Atom NativeProcessStartupInfo_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    Toplevel* toplevel = env->toplevel();
    ObjectVectorObject* arguments =
        VectorClass::of(toplevel)->newVector(toplevel->builtinClass(BuiltinClassId::String));
    detail::storeSlot(self, slot::NativeProcessStartupInfo__arguments, arguments->atom());
    detail::constructBase(env, self, {});
    return undefinedAtom;
}

ScriptObject* NativeProcessStartupInfo_get_executable(ScriptObject* self, MethodEnv* env)
{
    return objectOf(detail::readSlot(env, self, slot::NativeProcessStartupInfo__executable));
}

Atom NativeProcessStartupInfo_set_executable(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!value || !isValidExecutable(env, value))
        throwArgumentError(env, errors::kInvalidExecutable);
    detail::storeSlot(self, slot::NativeProcessStartupInfo__executable, value->atom());
    return undefinedAtom;
}

ScriptObject* NativeProcessStartupInfo_get_workingDirectory(ScriptObject* self, MethodEnv* env)
{
    return objectOf(detail::readSlot(env, self, slot::NativeProcessStartupInfo__workingDirectory));
}

Atom NativeProcessStartupInfo_set_workingDirectory(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (value)
        checkDirectory(env, value);
    detail::storeSlot(self, slot::NativeProcessStartupInfo__workingDirectory, objectAtomOf(value));
    return undefinedAtom;
}

ScriptObject* NativeProcessStartupInfo_get_arguments(ScriptObject* self, MethodEnv* env)
{
    return objectOf(detail::readSlot(env, self, slot::NativeProcessStartupInfo__arguments));
}

Atom NativeProcessStartupInfo_set_arguments(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return detail::writeSlot(env, self, slot::NativeProcessStartupInfo__arguments, objectAtomOf(value));
}

// --- NativeProcess ---

bool NativeProcess_static_get_isSupported(ScriptObject*, MethodEnv*)
{
    return true;
}

Atom NativeProcess_start(ScriptObject* self, ScriptObject* info, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (callVirtual(self, disp::NativeProcess_get_running) == trueAtom)
        ErrorClass::throwError(playerToplevel(env)->getPlayerClass(cid::IllegalOperationError),
                               errors::kNativeProcessRunning);
    if (!info)
        aotThrowNullObjectError(env->toplevel());
    ScriptObject* executable = objectOf(callVirtual(info, disp::NativeProcessStartupInfo_get_executable));
    if (!executable || !isValidExecutable(env, executable))
        throwArgumentError(env, errors::kInvalidExecutable);
    Atom workingPath = stringAtom(constant(env, ""));
    if (ScriptObject* directory = objectOf(callVirtual(info, disp::NativeProcessStartupInfo_get_workingDirectory))) {
        checkDirectory(env, directory);
        workingPath = callVirtual(directory, disp::File_get_nativePath);
    }
    const Atom args[3] = {callVirtual(executable, disp::File_get_nativePath),
                          callVirtual(info, disp::NativeProcessStartupInfo_get_arguments), workingPath};
    callVirtual(self, disp::NativeProcess_internalStart, args, 3);
    return undefinedAtom;
}

String* NativeProcess_escapeArgumentIfNeeded(ScriptObject* self, String* arg, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!arg)
        aotThrowNullObjectError(env->toplevel());
    auto* regExps = static_cast<RegExpClass*>(env->toplevel()->builtinClass(BuiltinClassId::RegExp));
    RegExpObject* quotes = regExps->newRegExp(constant(env, "\\\""), constant(env, "g"));
    RegExpObject* spaces = regExps->newRegExp(constant(env, " "), constant(env, "g"));
    String* escaped = quotes->replaceByString(arg, constant(env, "\\\""));
    if (spaces->search(escaped) < 0)
        return escaped;
    AvmCore* core = env->core();
    String* quote = constant(env, "\"");
    return core->concatStrings(core->concatStrings(quote, escaped), quote);
}

} // namespace ovrik::playerglobal::compiled
