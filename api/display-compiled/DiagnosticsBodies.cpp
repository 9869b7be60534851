// The compiled code of the diagnostics and of the services this system lacks: the
// sampler's script wrappers and StackFrame.toString, ProductManager's download and
// validate, SystemUpdater over its product manager, and the print classes, which
// answer as a system without printers does.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/display-compiled/DiagnosticsBodies_p.h"
#include "api/display-compiled/EventBodies_p.h"
#include "api/system/ProductManagerObject.h"
#include "api/system/SamplerNatives.h"
#include "api/system/SystemUpdaterObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/abc/TraitsResolution.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/exec/MethodClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/QNameObject.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/glue/FunctionCreation.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace ovrik::playerglobal::compiled {

using detail::callVirtual;
using detail::constant;
using detail::constructBase;
using detail::objectOf;
using detail::slotOf;
using detail::storeSlot;
using detail::stringAtomOrNull;

namespace {

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    // Every toplevel of the player's classes is the player's.
    return static_cast<PlayerToplevel*>(env->toplevel());
}

// The player error class `classIndex` thrown with error `id` and no message arguments.
[[noreturn]] void throwPlayerError(MethodEnv* env, uint32_t classIndex, int32_t id)
{
    ErrorClass::throwError(playerToplevel(env)->getPlayerClass(classIndex), id);
}

[[noreturn]] void throwIOError(MethodEnv* env, int32_t id)
{
    ErrorClass::throwError(env->toplevel()->ioErrorClass(), id);
}

} // namespace

// --- The print options and enumerations ---

Atom PrintJobOptions_iinit(ScriptObject* self, bool printAsBitmap, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::PrintJobOptions_pixelsPerInch, env->core()->doubleToAtom(std::nan("")));
    constructBase(env, self, {});
    storeSlot(self, slot::PrintJobOptions_printAsBitmap, booleanAtom(printAsBitmap));
    return undefinedAtom;
}

String* PrintJobOptions_get_printMethod(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return detail::stringOf(slotOf(self, slot::PrintJobOptions__printMethod));
}

Atom PrintJobOptions_set_printMethod(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::PrintJobOptions__printMethod, stringAtomOrNull(value));
    // Compared as a script's == does, in this order; the text stays stored when refused.
    AvmCore* const core = env->core();
    for (const char* method : {"auto", "bitmap", "vector"}) {
        if (core->equals(stringAtomOrNull(value), stringAtom(constant(env, method))) == trueAtom)
            return undefinedAtom;
    }
    ErrorClass::throwError(env->toplevel()->argumentErrorClass(), errors::kInvalidEnumValue,
                           constant(env, "printMethod"));
}

// --- PrintJob: no printer, so nothing is supported, measured or started ---

Atom PrintJob_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::PrintJob_stubProperties, nullObjectAtom);
    constructBase(env, self, {});
    PrintJob_initStubProperties(self, env);
    for (const char* name : {"orientation", "printer", "jobName"})
        PrintJob_setStubProperty(self, constant(env, name), nullObjectAtom, env);
    return undefinedAtom;
}

bool PrintJob_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

bool PrintJob_static_get_supportsPageSetupDialog(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

bool PrintJob_static_get_active(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

ScriptObject* PrintJob_static_get_printers(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

namespace {

// A page measurement: none without a printer.
int32_t noMeasure(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return 0;
}

ScriptObject* noArea(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

// The stub property `name` as a String: null for null and undefined.
String* stubText(ScriptObject* self, const char* name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom value = PrintJob_getStubProperty(self, constant(env, name), env);
    return isNullOrUndefined(value) ? nullptr : env->core()->atomToString(value);
}

Atom storeStubText(ScriptObject* self, const char* name, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PrintJob_setStubProperty(self, constant(env, name), stringAtomOrNull(value), env);
    return undefinedAtom;
}

// What the stub properties are kept in.
Atom stubPropertiesOf(ScriptObject* self)
{
    return slotOf(self, slot::PrintJob_stubProperties);
}

} // namespace

int32_t PrintJob_get_paperHeight(ScriptObject* self, MethodEnv* env)
{
    return noMeasure(self, env);
}

int32_t PrintJob_get_paperWidth(ScriptObject* self, MethodEnv* env)
{
    return noMeasure(self, env);
}

int32_t PrintJob_get_pageHeight(ScriptObject* self, MethodEnv* env)
{
    return noMeasure(self, env);
}

int32_t PrintJob_get_pageWidth(ScriptObject* self, MethodEnv* env)
{
    return noMeasure(self, env);
}

ScriptObject* PrintJob_get_paperArea(ScriptObject* self, MethodEnv* env)
{
    return noArea(self, env);
}

ScriptObject* PrintJob_get_printableArea(ScriptObject* self, MethodEnv* env)
{
    return noArea(self, env);
}

double PrintJob_get_maxPixelsPerInch(ScriptObject* self, MethodEnv* env)
{
    return noMeasure(self, env);
}

bool PrintJob_get_isColor(ScriptObject* self, MethodEnv* env)
{
    return noMeasure(self, env) != 0;
}

int32_t PrintJob_get_firstPage(ScriptObject* self, MethodEnv* env)
{
    return noMeasure(self, env);
}

int32_t PrintJob_get_lastPage(ScriptObject* self, MethodEnv* env)
{
    return noMeasure(self, env);
}

int32_t PrintJob_get_copies(ScriptObject* self, MethodEnv* env)
{
    return noMeasure(self, env);
}

Atom PrintJob_set_copies(ScriptObject* self, int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

String* PrintJob_get_orientation(ScriptObject* self, MethodEnv* env)
{
    return stubText(self, "orientation", env);
}

Atom PrintJob_set_orientation(ScriptObject* self, String* value, MethodEnv* env)
{
    return storeStubText(self, "orientation", value, env);
}

String* PrintJob_get_printer(ScriptObject* self, MethodEnv* env)
{
    return stubText(self, "printer", env);
}

Atom PrintJob_set_printer(ScriptObject* self, String* value, MethodEnv* env)
{
    return storeStubText(self, "printer", value, env);
}

String* PrintJob_get_jobName(ScriptObject* self, MethodEnv* env)
{
    return stubText(self, "jobName", env);
}

Atom PrintJob_set_jobName(ScriptObject* self, String* value, MethodEnv* env)
{
    return storeStubText(self, "jobName", value, env);
}

bool PrintJob_showPageSetupDialog(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwPlayerError(env, cid::IllegalOperationError, errors::kCallOutOfSequence);
}

Atom PrintJob_selectPaperSize(ScriptObject* self, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

bool PrintJob_start(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwIOError(env, errors::kPrintJobStartFailed);
}

bool PrintJob_start2(ScriptObject* self, ScriptObject*, bool, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwIOError(env, errors::kPrintJobStartFailed);
}

Atom PrintJob_send(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwIOError(env, errors::kPrintJobSendFailed);
}

Atom PrintJob_terminate(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

Atom PrintJob_addPage(ScriptObject* self, ScriptObject*, ScriptObject*, ScriptObject*, int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwIOError(env, errors::kPrintJobAddPageFailed);
}

Atom PrintJob_initStubProperties(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    storeSlot(self, slot::PrintJob_stubProperties, toplevel->constructObject(toplevel->objectClass(), "")->atom());
    return undefinedAtom;
}

Atom PrintJob_setStubProperty(ScriptObject* self, String* name, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* const properties = objectOf(stubPropertiesOf(self));
    aotCheckReceiver(env, properties);
    playerToplevel(env)->setPublicProperty(properties, name, value);
    return undefinedAtom;
}

Atom PrintJob_getStubProperty(ScriptObject* self, String* name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return playerToplevel(env)->getPublicProperty(stubPropertiesOf(self), name);
}


// --- ProductManager: no product is ever installed here ---

Atom ProductManager_iinit(ScriptObject* self, String* name, bool shared, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructBase(env, self, {});
    static_cast<ProductManagerObject*>(self)->ctor(name, shared);
    return undefinedAtom;
}

namespace detail {

String* downloadCaption(MethodEnv* env, ScriptObject* self, String* caption, ScriptObject* fileNames)
{
    if (!caption)
        return nullptr;
    AvmCore* const core = env->core();
    const auto validate = [&](Atom text) {
        const Atom args[] = {text};
        return core->atomToString(callVirtual(self, disp::ProductManager_validate, args, 1));
    };
    String* text = core->constants().empty;
    if (fileNames) {
        const uint32_t count = static_cast<ArrayObject*>(fileNames)->getLength();
        for (uint32_t i = 0; i < count; ++i) {
            const Atom element = fileNames->getUintProperty(i);
            const Atom name = isNullOrUndefined(element) ? nullStringAtom : stringAtom(core->atomToString(element));
            text = core->concatStrings(text, validate(name));
            text = core->concatStrings(text, constant(env, "/"));
        }
    }
    return core->concatStrings(text, validate(stringAtom(caption)));
}

} // namespace detail

bool ProductManager_download(ScriptObject* self, String* url, String* caption, ScriptObject* fileNames, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom args[] = {stringAtomOrNull(url), stringAtomOrNull(detail::downloadCaption(env, self, caption, fileNames))};
    return callVirtual(self, disp::ProductManager_doDownload, args, 2) == trueAtom;
}

String* ProductManager_validate(ScriptObject* self, String* name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!name)
        aotThrowNullObjectError(env->toplevel());
    static constexpr std::string_view kAllowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-_";
    for (int32_t i = 0; i < name->length(); ++i) {
        const char16_t unit = name->charCodeAt(i);
        if (unit >= 0x80 || kAllowed.find(char(unit)) == std::string_view::npos) {
            PlayerToplevel* const toplevel = playerToplevel(env);
            env->core()->throwAtom(toplevel->constructObject(toplevel->argumentErrorClass(), "")->atom());
        }
    }
    return name;
}

// --- SystemUpdater over its product manager ---

namespace {

constexpr const char* kProductManagerEvents[] = {"error", "verifyError", "diskError", "networkError", "complete",
                                                 "cancel"};

ScriptObject* productManagerOf(ScriptObject* self)
{
    return objectOf(slotOf(self, slot::SystemUpdater__pm));
}

void cancelRequest(ScriptObject* self, bool flag)
{
    const Atom args[] = {booleanAtom(flag), detail::objectAtomOf(productManagerOf(self))};
    callVirtual(self, disp::SystemUpdater__cancel, args, 2);
}

void dispatchOwn(ScriptObject* self, ScriptObject* event)
{
    const Atom args[] = {event->atom()};
    callVirtual(self, disp::EventDispatcher_dispatchEvent, args, 1);
}

} // namespace

Atom SystemUpdater_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const manager = toplevel->constructObject(toplevel->getPlayerClass(cid::ProductManager), "");
    storeSlot(self, slot::SystemUpdater__pm, manager->atom());
    constructBase(env, self, {});
    MethodEnv* const handler = self->vtable()->methodEnv(disp::SystemUpdater_onProductManagerEvent - 1);
    ScriptObject* const listener = MethodClosureClass::create(env->toplevel()->methodClosureClass(), handler, self->atom());
    for (const char* type : kProductManagerEvents) {
        const Atom args[] = {stringAtom(constant(env, type)), listener->atom(), falseAtom, makeIntAtom(0),
                             falseAtom};
        Atom argv[6] = {manager->atom(), args[0], args[1], args[2], args[3], args[4]};
        manager->vtable()->methodEnv(disp::EventDispatcher_addEventListener - 1)->invokeAtoms(5, argv);
    }
    return undefinedAtom;
}

Atom SystemUpdater_update(ScriptObject* self, String* type, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    TryFrame attempt(core);
    try {
        const Atom args[] = {stringAtomOrNull(type), detail::objectAtomOf(productManagerOf(self))};
        if (callVirtual(self, disp::SystemUpdater__update, args, 2) == trueAtom) {
            ScriptObject* const manager = productManagerOf(self);
            if (!manager)
                aotThrowNullObjectError(env->toplevel());
            PlayerToplevel* const toplevel = playerToplevel(env);
            const Atom os = toplevel->getPublicProperty(toplevel->getPlayerClass(cid::Capabilities)->atom(),
                                                        constant(env, "os"));
            callVirtual(manager, disp::ProductManager_doSelfUpgrade, &os, 1);
        }
        attempt.leave();
    } catch (const ScriptException&) {
        ExceptionRecord* const thrown = attempt.restoreForCatch();
        // Only an Error cancels the request; any other thrown value passes unchanged.
        if (AvmCore::istype(thrown->atom(), env->toplevel()->errorClass()->traits()->itraits()))
            cancelRequest(self, false);
        core->throwException(thrown);
    }
    return undefinedAtom;
}

Atom SystemUpdater_cancel(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    cancelRequest(self, true);
    return undefinedAtom;
}

Atom SystemUpdater_onProductManagerEvent(ScriptObject* self, ScriptObject* e, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, e);
    String* const type = detail::stringOf(callVirtual(e, disp::Event_get_type));
    const auto is = [type](const char* name) { return type && type->equalsLatin1(name); };
    if (is("error") || is("verifyError") || is("diskError") || is("networkError")) {
        cancelRequest(self, false);
        dispatchOwn(self, detail::constructEventOf(env, cid::IOErrorEvent, "SbbSi", constant(env, "ioError"), 0, 0,
                                                   static_cast<String*>(nullptr), 1));
        return undefinedAtom;
    }
    // The request ends before the event goes out: a listener sees it cancelled.
    if (is("complete") || is("cancel"))
        cancelRequest(self, false);
    dispatchOwn(self, objectOf(callVirtual(e, disp::Event_clone)));
    return undefinedAtom;
}

// --- The sampler's script side ---

String* StackFrame_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    const auto& fields = static_cast<StackFrameObject*>(self)->m_slots;
    String* text = core->concatStrings(core->atomToString(stringAtomOrNull(fields.name)), constant(env, "()"));
    if (fields.file && !fields.file->isEmpty()) {
        text = core->concatStrings(text, constant(env, "["));
        text = core->concatStrings(text, fields.file);
        text = core->concatStrings(text, constant(env, ":"));
        text = core->concatStrings(text, core->uintToString(fields.line));
        text = core->concatStrings(text, constant(env, "]"));
    }
    return text;
}

Atom setSamplerCallback(ScriptObject* self, ScriptObject* f, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!f) {
        SamplerScript::setSamplerCallback(self, nullptr);
        return undefinedAtom;
    }
    // Script-level functions get their activation's scope here: only a class's making
    // prepares those of its methods.
    prepareActivation(*scriptTraits[sid::sampler_StackFrame], env->method());
    ScriptObject* activation = aotNewActivation(env);
    aotCheckReceiver(env, activation);
    storeSlot(activation, slot::setSamplerCallback_f, f->atom());
    Traits** const scopeCells[] = {&scriptTraits[sid::sampler_StackFrame], &activationTraits[mid::setSamplerCallback]};
    const Atom scopeValues[] = {self->atom(), activation->atom()};
    FunctionObject* wrapper = aotNewFunction(env, &cells::setSamplerCallback_wrapper, scopeCells, std::size(scopeCells),
                                             0, scopeValues, mid::setSamplerCallback_wrapper);
    SamplerScript::setSamplerCallback(self, wrapper);
    return undefinedAtom;
}

// Calls the callback with no arguments; answers whether it returned without throwing.
bool setSamplerCallback_wrapper(Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* activation = aotScopeObject(env, 0);
    ScriptObject* callback = objectOf(slotOf(activation, slot::setSamplerCallback_f));
    AvmCore* const core = env->core();
    TryFrame attempt(core);
    try {
        if (!callback)
            aotThrowNullObjectError(env->toplevel());
        Atom argv[] = {undefinedAtom};
        callback->call(0, argv);
    } catch (const ScriptException&) {
        attempt.restoreForCatch();
        return false;
    }
    return true;
}

double getInvocationCount(ScriptObject* self, Atom obj, ScriptObject* qname, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return SamplerScript::getInvocationCount(self, obj, static_cast<QNameObject*>(qname), SamplerScript::kMethodCount);
}

double getGetterInvocationCount(ScriptObject* self, Atom obj, ScriptObject* qname, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return SamplerScript::getInvocationCount(self, obj, static_cast<QNameObject*>(qname), SamplerScript::kGetterCount);
}

double getSetterInvocationCount(ScriptObject* self, Atom obj, ScriptObject* qname, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return SamplerScript::getInvocationCount(self, obj, static_cast<QNameObject*>(qname), SamplerScript::kSetterCount);
}

} // namespace ovrik::playerglobal::compiled
