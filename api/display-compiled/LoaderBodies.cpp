// The compiled members of Loader and of the load options: the context is completed (a new
// LoaderContext when none is given, a new child of the current domain when it names
// none, written back into the caller's object) and unpacked into the natives' plain
// arguments; the child-list operations are refused; a file promise is read in chunks of
// 212,288 bytes, at once for a synchronous promise, else on its events;
// uncaughtErrorEvents is made on first read; and Security makes the proxy functions of
// sandbox bridges.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display-compiled/EventBodies_p.h"
#include "api/display/LoaderObject.h"
#include "api/net/URLRequestObject.h"
#include "api/system/ApplicationDomainObject.h"
#include "api/system/SecurityClass.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/security/SecurityContext.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/FunctionCreation.h"
#include "vm/exec/glue/Initialisers.h"

#include <vector>

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;
using detail::objectAtomOf;
using detail::objectOf;
using detail::slotOf;
using detail::storeSlot;
using detail::stringOf;

namespace {

// Bytes handed to the movie per read of a file promise's stream.
constexpr uint32_t kPromiseChunkBytes = 212'288;

PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

LoaderObject* loaderOf(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return static_cast<LoaderObject*>(self);
}

// The options of one load, read from a completed context.
struct ContextValues {
    bool checkPolicyFile;
    ApplicationDomainObject* applicationDomain;
    ScriptObject* securityDomain;
    ScriptObject* requestedContentParent;
    Atom parameters;
    bool allowCodeImport;
    String* imageDecodingPolicy;
};

ContextValues readContext(ScriptObject* context)
{
    return {AvmCore::toBoolean(slotOf(context, slot::LoaderContext_checkPolicyFile)),
            dynamic_cast<ApplicationDomainObject*>(objectOf(slotOf(context, slot::LoaderContext_applicationDomain))),
            objectOf(slotOf(context, slot::LoaderContext_securityDomain)),
            objectOf(slotOf(context, slot::LoaderContext_requestedContentParent)),
            slotOf(context, slot::LoaderContext_parameters),
            AvmCore::toBoolean(slotOf(context, slot::LoaderContext_allowCodeImport)),
            stringOf(slotOf(context, slot::LoaderContext_imageDecodingPolicy))};
}

// The shared start of load, loadBytes and loadFilePromise: the completed context, the
// deblocking filter and the parameters copied.
ScriptObject* prepareContext(LoaderObject* loader, ScriptObject* context, double& deblocking, MethodEnv* env)
{
    ScriptObject* const completed = Loader__buildLoaderContext(loader, context, env);
    deblocking = loader->_getJPEGLoaderContextdeblockingfilter(completed->atom());
    return completed;
}

void copyParameters(ScriptObject* context, MethodEnv* env)
{
    if (objectOf(slotOf(context, slot::LoaderContext_parameters)))
        Loader_static_cloneParams(toplevelOf(env)->getPlayerClass(cid::Loader), context, env);
}

[[noreturn]] void refuseChildOperation(MethodEnv* env)
{
    ErrorClass::throwError(toplevelOf(env)->getPlayerClass(cid::IllegalOperationError),
                           errors::kLoaderMethodNotImplemented);
}

// The five listeners of an asynchronous promise, added or removed.
void promiseListeners(ScriptObject* self, ScriptObject* dispatcher, const char* method, MethodEnv* env)
{
    PlayerToplevel* const toplevel = toplevelOf(env);
    AvmCore* const core = env->core();
    const struct {
        const char* type;
        const char* handler;
    } listeners[] = {{"complete", "onPromiseComplete"},
                     {"progress", "onPromiseProgress"},
                     {"socketData", "onPromiseProgress"},
                     {"close", "onPromiseClose"},
                     {"ioError", "onPromiseIOError"}};
    for (const auto& listener : listeners) {
        ScriptObject* const handler = getMethodClosureByName(self, listener.handler);
        toplevel->callPublicMethod(dispatcher->atom(), core->internConstantString(method), "So",
                                   core->internConstantString(listener.type), handler);
    }
}

} // namespace

// --- Security ---

// The proxy closes over the bridged function and its receiver; the two worlds' globals
// are not needed, as each copy takes its worlds from the function and the running code.
ScriptObject* Security_static_createSandboxBridgeProxyFunction(ScriptObject* self, ScriptObject* fn, Atom thisValue,
                                                               Atom, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* activation = aotNewActivation(env);
    aotCheckReceiver(env, activation);
    storeSlot(activation, slot::Security_static_createSandboxBridgeProxyFunction_fn, objectAtomOf(fn));
    storeSlot(activation, slot::Security_static_createSandboxBridgeProxyFunction_thisValue, thisValue);
    Traits** const scopeCells[] = {&cells::Security_class,
                                   &activationTraits[mid::Security_static_createSandboxBridgeProxyFunction]};
    const Atom scopeValues[] = {self->atom(), activation->atom()};
    return aotNewFunction(env, &cells::Security_static_createSandboxBridgeProxyFunction_proxy, scopeCells,
                          std::size(scopeCells), 0, scopeValues, mid::Security_static_createSandboxBridgeProxyFunction_proxy);
}

// Arguments copied into the function's world, applied with the receiver it closes over,
// the result copied back into this one.
Atom Security_static_createSandboxBridgeProxyFunction_proxy(Atom, const Atom*, uint32_t, ArrayObject* rest,
                                                            MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* activation = aotScopeObject(env, 0);
    auto* security = aotScopeObject<SecurityClass>(env, 1);
    const Atom fn = slotOf(activation, slot::Security_static_createSandboxBridgeProxyFunction_fn);
    const Atom thisValue = slotOf(activation, slot::Security_static_createSandboxBridgeProxyFunction_thisValue);
    const Atom copies = security->duplicateSandboxBridgeInputArguments(reinterpret_cast<ScriptObject*>(rest)->atom(), fn);
    ScriptObject* function = objectOf(fn);
    aotCheckReceiver(env, function);
    ScriptObject* list = objectOf(copies);
    const uint32_t count = list ? AvmCore::toUint32(list->getAtomProperty(stringAtom(env->core()->internConstantString("length")))) : 0;
    std::vector<Atom> argv(size_t(count) + 1);
    argv[0] = thisValue;
    for (uint32_t i = 0; i < count; ++i)
        argv[i + 1] = list->getUintProperty(i);
    const Atom result = function->call(int32_t(count), argv.data());
    return security->duplicateSandboxBridgeOutputArgument(fn, result);
}

// --- LoaderContext and JPEGLoaderContext ---

// The fields in the order the loader's readers expect them written; allowCodeImport from
// the running code's sandbox type as Security names it.
Atom LoaderContext_iinit(ScriptObject* self, bool checkPolicyFile, ScriptObject* applicationDomain,
                         ScriptObject* securityDomain, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::LoaderContext_parameters, nullObjectAtom);
    constructSuper(env, self);
    storeSlot(self, slot::LoaderContext_checkPolicyFile, booleanAtom(checkPolicyFile));
    storeSlot(self, slot::LoaderContext_applicationDomain, objectAtomOf(applicationDomain));
    storeSlot(self, slot::LoaderContext_securityDomain, objectAtomOf(securityDomain));
    storeSlot(self, slot::LoaderContext_requestedContentParent, nullObjectAtom);
    storeSlot(self, slot::LoaderContext_parameters, nullObjectAtom);
    AvmCore* const core = env->core();
    storeSlot(self, slot::LoaderContext_imageDecodingPolicy, stringAtom(core->internConstantString("onDemand")));
    auto* const security = static_cast<SecurityClass*>(toplevelOf(env)->getPlayerClass(cid::Security));
    const Atom sandboxType = stringAtom(security->get_sandboxType());
    const Atom application = toplevelOf(env)->getPublicProperty(security->atom(),
                                                                core->internConstantString("APPLICATION"));
    storeSlot(self, slot::LoaderContext_allowCodeImport, booleanAtom(core->equals(sandboxType, application) != trueAtom));
    return undefinedAtom;
}

bool LoaderContext_get_allowLoadBytesCodeExecution(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return slotOf(self, slot::LoaderContext_allowCodeImport) == trueAtom;
}

Atom LoaderContext_set_allowLoadBytesCodeExecution(ScriptObject* self, bool allow, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::LoaderContext_allowCodeImport, booleanAtom(allow));
    return undefinedAtom;
}

Atom JPEGLoaderContext_iinit(ScriptObject* self, double deblockingFilter, bool checkPolicyFile,
                             ScriptObject* applicationDomain, ScriptObject* securityDomain, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom arguments[] = {booleanAtom(checkPolicyFile), objectAtomOf(applicationDomain),
                              objectAtomOf(securityDomain)};
    constructSuper(env, self->atom(), arguments);
    storeSlot(self, slot::JPEGLoaderContext_deblockingFilter, env->core()->doubleToAtom(deblockingFilter));
    return undefinedAtom;
}

// --- Loader ---

Atom Loader_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructSuper(env, self);
    static_cast<LoaderObject*>(self)->constructLoader();
    return undefinedAtom;
}

ScriptObject* Loader__buildLoaderContext(ScriptObject* self, ScriptObject* context, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = toplevelOf(env);
    if (!context)
        context = toplevel->constructObject(toplevel->getPlayerClass(cid::LoaderContext), "");
    if (!objectOf(slotOf(context, slot::LoaderContext_applicationDomain))) {
        ClassClosure* const domains = toplevel->getPlayerClass(cid::ApplicationDomain);
        const Atom current = toplevel->getPublicProperty(domains->atom(), env->core()->internConstantString("currentDomain"));
        ScriptObject* const child = toplevel->constructObject(domains, "a", current);
        storeSlot(context, slot::LoaderContext_applicationDomain, objectAtomOf(child));
    }
    return context;
}

Atom Loader_static_cloneParams(ScriptObject* self, ScriptObject* context, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, context);
    ScriptObject* const source = objectOf(slotOf(context, slot::LoaderContext_parameters));
    ScriptObject* const copy = env->toplevel()->objectClass()->createInstance();
    if (source) {
        for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index)) {
            const Atom name = source->nextName(index);
            copy->setAtomProperty(stringAtom(env->core()->atomToString(name)), source->nextValue(index));
        }
    }
    storeSlot(context, slot::LoaderContext_parameters, copy->atom());
    return undefinedAtom;
}

Atom Loader_load(ScriptObject* self, ScriptObject* request, ScriptObject* context, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    LoaderObject* const loader = loaderOf(env, self);
    ScriptObject* const completed = Loader__buildLoaderContext(self, context, env);
    if (!stringOf(slotOf(completed, slot::LoaderContext_imageDecodingPolicy)))
        ErrorClass::throwError(env->toplevel()->argumentErrorClass(), 0);
    const double deblocking = loader->_getJPEGLoaderContextdeblockingfilter(completed->atom());
    copyParameters(completed, env);
    const ContextValues c = readContext(completed);
    loader->_load(dynamic_cast<URLRequestObject*>(request), c.checkPolicyFile, c.applicationDomain, c.securityDomain,
                  c.requestedContentParent, c.parameters, deblocking, c.allowCodeImport, c.imageDecodingPolicy);
    return undefinedAtom;
}

Atom Loader_loadBytes(ScriptObject* self, ScriptObject* bytes, ScriptObject* context, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    LoaderObject* const loader = loaderOf(env, self);
    double deblocking = 0;
    ScriptObject* const completed = prepareContext(loader, context, deblocking, env);
    copyParameters(completed, env);
    const ContextValues c = readContext(completed);
    loader->_loadBytes(dynamic_cast<ByteArrayObject*>(bytes), c.checkPolicyFile, c.applicationDomain,
                       c.securityDomain, c.requestedContentParent, c.parameters, deblocking, c.allowCodeImport,
                       c.imageDecodingPolicy);
    return undefinedAtom;
}

Atom Loader_loadFilePromise(ScriptObject* self, ScriptObject* promise, ScriptObject* context, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    LoaderObject* const loader = loaderOf(env, self);
    PlayerToplevel* const toplevel = toplevelOf(env);
    AvmCore* const core = env->core();
    double deblocking = 0;
    ScriptObject* const completed = prepareContext(loader, context, deblocking, env);
    if (!promise)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kNullArgument,
                               core->internConstantString("promise"));
    copyParameters(completed, env);
    const ContextValues c = readContext(completed);
    loader->_loadFilePromiseStart(c.checkPolicyFile, c.applicationDomain, c.securityDomain, c.requestedContentParent,
                                  c.parameters, deblocking, c.allowCodeImport);
    storeSlot(self, slot::Loader__ba,
              objectAtomOf(toplevel->constructObject(toplevel->builtinClass(BuiltinClassId::ByteArray), "")));
    const bool async = AvmCore::toBoolean(toplevel->getPublicProperty(promise->atom(), core->internConstantString("isAsync")));
    if (async) {
        storeSlot(self, slot::Loader__iED, promise->atom());
        promiseListeners(self, promise, "addEventListener", env);
    }
    const Atom stream = toplevel->callPublicMethod(promise->atom(), core->internConstantString("open"), "");
    storeSlot(self, slot::Loader__stream, isObject(stream) ? stream : nullObjectAtom);
    if (!AvmCore::toBoolean(stream)) {
        Loader_unregisterPromiseStreamListeners(self, env);
        loader->_dispatchIOErrorEvent(errors::kStreamError);
        return undefinedAtom;
    }
    storeSlot(self, slot::Loader__isPromiseLoading, trueAtom);
    if (!async) {
        Loader_promiseReadBytes(self, env);
        if (AvmCore::toBoolean(slotOf(self, slot::Loader__isPromiseLoading)))
            loader->_promiseLoadCompleted();
    }
    return undefinedAtom;
}

Atom Loader_promiseReadBytes(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    LoaderObject* const loader = loaderOf(env, self);
    ScriptObject* const stream = objectOf(slotOf(self, slot::Loader__stream));
    if (!stream)
        return undefinedAtom;
    PlayerToplevel* const toplevel = toplevelOf(env);
    AvmCore* const core = env->core();
    String* const available = core->internConstantString("bytesAvailable");
    String* const readBytes = core->internConstantString("readBytes");
    auto loading = [&] { return AvmCore::toBoolean(slotOf(self, slot::Loader__isPromiseLoading)); };
    auto pass = [&](uint32_t count) {
        auto* const chunk = dynamic_cast<ByteArrayObject*>(objectOf(slotOf(self, slot::Loader__ba)));
        toplevel->callPublicMethod(stream->atom(), readBytes, "ouu", chunk, 0u, count);
        loader->_promiseLoadProgress(chunk);
    };
    while (AvmCore::toUint32(toplevel->getPublicProperty(stream->atom(), available)) > kPromiseChunkBytes && loading())
        pass(kPromiseChunkBytes);
    if (loading())
        pass(AvmCore::toUint32(toplevel->getPublicProperty(stream->atom(), available)));
    return undefinedAtom;
}

Atom Loader_unregisterPromiseStreamListeners(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (ScriptObject* const dispatcher = objectOf(slotOf(self, slot::Loader__iED)))
        promiseListeners(self, dispatcher, "removeEventListener", env);
    return undefinedAtom;
}

Atom Loader_onPromiseProgress(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Loader_promiseReadBytes(self, env);
}

Atom Loader_onPromiseComplete(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    LoaderObject* const loader = loaderOf(env, self);
    Loader_unregisterPromiseStreamListeners(self, env);
    if (AvmCore::toBoolean(slotOf(self, slot::Loader__isPromiseLoading))) {
        Loader_promiseReadBytes(self, env);
        loader->_promiseLoadCompleted();
    }
    storeSlot(self, slot::Loader__isPromiseLoading, falseAtom);
    return undefinedAtom;
}

Atom Loader_onPromiseClose(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    LoaderObject* const loader = loaderOf(env, self);
    Loader_unregisterPromiseStreamListeners(self, env);
    storeSlot(self, slot::Loader__isPromiseLoading, falseAtom);
    loader->_promiseLoadClose();
    return undefinedAtom;
}

Atom Loader_onPromiseIOError(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    LoaderObject* const loader = loaderOf(env, self);
    Loader_unregisterPromiseStreamListeners(self, env);
    storeSlot(self, slot::Loader__isPromiseLoading, falseAtom);
    aotCheckReceiver(env, event);
    const Atom id = toplevelOf(env)->getPublicProperty(event->atom(), env->core()->internConstantString("errorID"));
    loader->_dispatchIOErrorEvent(AvmCore::toInt32(id));
    return undefinedAtom;
}

Atom Loader_unload(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    LoaderObject* const loader = loaderOf(env, self);
    storeSlot(self, slot::Loader__isPromiseLoading, falseAtom);
    if (ScriptObject* const dispatcher = objectOf(slotOf(self, slot::Loader__iED))) {
        Loader_unregisterPromiseStreamListeners(self, env);
        PlayerToplevel* const toplevel = toplevelOf(env);
        const bool promise = toplevel->isInstanceOfPlayerClass(dispatcher->atom(), cid::IFilePromise);
        aotCheckReceiver(env, promise ? dispatcher : nullptr);
        toplevel->callPublicMethod(dispatcher->atom(), env->core()->internConstantString("close"), "");
    }
    loader->_unload(false, false);
    return undefinedAtom;
}

Atom Loader_unloadAndStop(ScriptObject* self, bool gc, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    loaderOf(env, self)->_unload(true, gc);
    return undefinedAtom;
}

ScriptObject* Loader_addChild(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    refuseChildOperation(env);
}

ScriptObject* Loader_addChildAt(ScriptObject* self, ScriptObject*, std::int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    refuseChildOperation(env);
}

ScriptObject* Loader_removeChild(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    refuseChildOperation(env);
}

ScriptObject* Loader_removeChildAt(ScriptObject* self, std::int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    refuseChildOperation(env);
}

Atom Loader_setChildIndex(ScriptObject* self, ScriptObject*, std::int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    refuseChildOperation(env);
}

ScriptObject* Loader_get_uncaughtErrorEvents(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    LoaderObject* const loader = loaderOf(env, self);
    ScriptObject* events = loader->_getUncaughtErrorEvents();
    if (!events) {
        PlayerToplevel* const toplevel = toplevelOf(env);
        events = toplevel->constructObject(toplevel->getPlayerClass(cid::UncaughtErrorEvents), "");
        loader->_setUncaughtErrorEvents(events);
    }
    return events;
}

} // namespace ovrik::playerglobal::compiled
