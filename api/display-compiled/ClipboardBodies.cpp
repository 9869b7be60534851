// vello.desktop's clipboard classes, compiled half: the format map of the seven system
// formats (typed converters, built once per class object), application formats stored as
// a reference and a serialised copy, data handlers, the four transfer modes, the checks
// that read the native flags, and the conversions of file and file-promise lists; and the
// file-promise wrapper, which forwards its data source's events to its (empty) natives.
// The natives, the access rules and the data are api/desktop/clipboard/'s.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/desktop/clipboard/ClipboardObject.h"
#include "api/desktop/clipboard/FilePromiseWrapperObject.h"
#include "api/display/BitmapDataObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/exec/MethodClosure.h"
#include "vm/core/AvmCore.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/AotLateBound.h"
#include "vm/exec/glue/AotValues.h"
#include "vm/exec/glue/FunctionCreation.h"

#include <cstring>
#include <iterator>
#include <string>

namespace ovrik::playerglobal::compiled {

namespace {

using detail::callVirtual;
using detail::constant;
using detail::objectAtomOf;
using detail::objectOf;
using detail::stringAtomOrNull;
using detail::stringOf;

constexpr const char* kVelloPrefix = "vello:";
constexpr const char* kTarmoPrefix = "tarmo:";
constexpr const char* kReferencePrefix = "tarmo:reference:";
constexpr const char* kSerializationPrefix = "tarmo:serialization:";
constexpr const char* kFilePromiseListFormat = "tarmo:file promise list";

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

ClipboardClass* clipboardClass(MethodEnv* env)
{
    return static_cast<ClipboardClass*>(playerToplevel(env)->getPlayerClass(cid::Clipboard));
}

ClipboardObject* clipboardOf(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return static_cast<ClipboardObject*>(self);
}

// Whether the format begins with the prefix: TypeError 1009 for a null format.
bool startsWith(MethodEnv* env, String* format, const char* prefix)
{
    if (!format)
        aotThrowNullObjectError(env->toplevel());
    Utf8StringHolder text(format);
    return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

String* prefixed(MethodEnv* env, const char* prefix, String* format)
{
    return env->core()->concatStrings(constant(env, prefix), format ? format : constant(env, "null"));
}

[[noreturn]] void throwWithMessage(MethodEnv* env, ClassClosure* errorClass, String* message)
{
    PlayerToplevel* const toplevel = playerToplevel(env);
    env->core()->throwAtom(toplevel->constructObject(errorClass, "S", message)->atom());
}

[[noreturn]] void throwWithText(MethodEnv* env, ClassClosure* errorClass, const char* message)
{
    throwWithMessage(env, errorClass, constant(env, message));
}

// Error.throwError(TypeError, 2007, name).
[[noreturn]] void throwNullArgument(MethodEnv* env, const char* name)
{
    ErrorClass::throwError(env->toplevel()->typeErrorClass(), errors::kNullArgument, constant(env, name));
}

ScriptObject* dictionaryLookupTarget(MethodEnv* env, ScriptObject* map)
{
    if (!map)
        aotThrowNullObjectError(env->toplevel());
    return map;
}

// A closure of the format map, closing over the running method's scopes alone.
ScriptObject* converter(MethodEnv* env, uintptr_t* cell, uint32_t methodId)
{
    return aotNewFunction(env, cell, nullptr, 0, 0, nullptr, methodId);
}

void storeMapping(MethodEnv* env, ClipboardClass* classObject, String* format, ScriptObject* toNative,
                  ScriptObject* fromNative)
{
    dictionaryLookupTarget(env, classObject->m_slots._fromVello)
        ->setAtomProperty(stringAtom(format), objectAtomOf(toNative));
    dictionaryLookupTarget(env, classObject->m_slots._toVello)
        ->setAtomProperty(stringAtom(format), objectAtomOf(fromNative));
}

Atom callFunction(ScriptObject* function, std::initializer_list<Atom> arguments)
{
    Atom argv[3] = {nullObjectAtom, undefinedAtom, undefinedAtom};
    int32_t argc = 0;
    for (Atom argument : arguments)
        argv[++argc] = argument;
    return function->call(argc, argv);
}

ArrayObject* newArray(MethodEnv* env)
{
    return static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
}

void push(ArrayObject* array, Atom value)
{
    array->setUintProperty(array->getLength(), value);
}

} // namespace

// --- Clipboard: the format map ---

bool Clipboard_static_isSystemFormat(ScriptObject*, String* format, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return startsWith(env, format, kVelloPrefix) || startsWith(env, format, kTarmoPrefix);
}

Atom Clipboard_static_initFormatMap(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClipboardClass* const classObject = clipboardClass(env);
    if (classObject->m_slots._wasFormatMapInitialized)
        return undefinedAtom;
    PlayerToplevel* const toplevel = playerToplevel(env);
    ClassClosure* const dictionaries = toplevel->getPlayerClass(cid::Dictionary);
    detail::storeReference(classObject, &classObject->m_slots._fromVello, toplevel->constructObject(dictionaries, ""));
    detail::storeReference(classObject, &classObject->m_slots._toVello, toplevel->constructObject(dictionaries, ""));
    struct Row {
        const char* format;
        uintptr_t* toCell;
        uint32_t toId;
        uintptr_t* fromCell;
        uint32_t fromId;
    };
    const Row rows[] = {
        {"tarmo:text", &cells::Clipboard_static_initFormatMap_textTo, mid::Clipboard_static_initFormatMap_textTo,
         &cells::Clipboard_static_initFormatMap_textFrom, mid::Clipboard_static_initFormatMap_textFrom},
        {"tarmo:html", &cells::Clipboard_static_initFormatMap_htmlTo, mid::Clipboard_static_initFormatMap_htmlTo,
         &cells::Clipboard_static_initFormatMap_htmlFrom, mid::Clipboard_static_initFormatMap_htmlFrom},
        {"tarmo:rtf", &cells::Clipboard_static_initFormatMap_rtfTo, mid::Clipboard_static_initFormatMap_rtfTo,
         &cells::Clipboard_static_initFormatMap_rtfFrom, mid::Clipboard_static_initFormatMap_rtfFrom},
        {"tarmo:url", &cells::Clipboard_static_initFormatMap_urlTo, mid::Clipboard_static_initFormatMap_urlTo,
         &cells::Clipboard_static_initFormatMap_urlFrom, mid::Clipboard_static_initFormatMap_urlFrom},
        {"tarmo:bitmap", &cells::Clipboard_static_initFormatMap_bitmapTo, mid::Clipboard_static_initFormatMap_bitmapTo,
         &cells::Clipboard_static_initFormatMap_bitmapFrom, mid::Clipboard_static_initFormatMap_bitmapFrom},
        {"tarmo:file list", &cells::Clipboard_static_initFormatMap_fileListTo,
         mid::Clipboard_static_initFormatMap_fileListTo, &cells::Clipboard_static_initFormatMap_fileListFrom,
         mid::Clipboard_static_initFormatMap_fileListFrom},
        {kFilePromiseListFormat, &cells::Clipboard_static_initFormatMap_filePromiseListTo,
         mid::Clipboard_static_initFormatMap_filePromiseListTo,
         &cells::Clipboard_static_initFormatMap_filePromiseListFrom,
         mid::Clipboard_static_initFormatMap_filePromiseListFrom},
    };
    for (const Row& row : rows) {
        ScriptObject* const toNative = converter(env, row.toCell, row.toId);
        ScriptObject* const fromNative = converter(env, row.fromCell, row.fromId);
        storeMapping(env, classObject, constant(env, row.format), toNative, fromNative);
    }
    (void)self;
    classObject->m_slots._wasFormatMapInitialized = 1;
    return undefinedAtom;
}

Atom Clipboard_static_addFormatMapping(ScriptObject*, String* format, ScriptObject* toNative, ScriptObject* fromNative,
                                       MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    storeMapping(env, clipboardClass(env), format, toNative, fromNative);
    return undefinedAtom;
}

Atom Clipboard_static_initFormatMap_textTo(Atom, ScriptObject* clipboard, String* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    clipboardOf(env, clipboard)->putString(data);
    return undefinedAtom;
}

String* Clipboard_static_initFormatMap_textFrom(Atom, ScriptObject* clipboard, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return clipboardOf(env, clipboard)->getString();
}

Atom Clipboard_static_initFormatMap_htmlTo(Atom, ScriptObject* clipboard, String* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    clipboardOf(env, clipboard)->putHTML(data);
    return undefinedAtom;
}

String* Clipboard_static_initFormatMap_htmlFrom(Atom, ScriptObject* clipboard, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return clipboardOf(env, clipboard)->getHTML();
}

Atom Clipboard_static_initFormatMap_rtfTo(Atom, ScriptObject* clipboard, ScriptObject* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    clipboardOf(env, clipboard)->putRTF(static_cast<ByteArrayObject*>(data));
    return undefinedAtom;
}

ScriptObject* Clipboard_static_initFormatMap_rtfFrom(Atom, ScriptObject* clipboard, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return clipboardOf(env, clipboard)->getRTF();
}

Atom Clipboard_static_initFormatMap_urlTo(Atom, ScriptObject* clipboard, String* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    clipboardOf(env, clipboard)->putURL(data);
    return undefinedAtom;
}

String* Clipboard_static_initFormatMap_urlFrom(Atom, ScriptObject* clipboard, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return clipboardOf(env, clipboard)->getURL();
}

Atom Clipboard_static_initFormatMap_bitmapTo(Atom, ScriptObject* clipboard, ScriptObject* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    clipboardOf(env, clipboard)->putBitmapData(static_cast<BitmapDataObject*>(data));
    return undefinedAtom;
}

ScriptObject* Clipboard_static_initFormatMap_bitmapFrom(Atom, ScriptObject* clipboard, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return clipboardOf(env, clipboard)->getBitmapData();
}

Atom Clipboard_static_initFormatMap_fileListTo(Atom, ScriptObject* clipboard, ScriptObject* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Atom args[1] = {objectAtomOf(data)};
    callVirtual(clipboardOf(env, clipboard), disp::Clipboard_putFileList, args, 1);
    return undefinedAtom;
}

Atom Clipboard_static_initFormatMap_fileListFrom(Atom, ScriptObject* clipboard, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return objectAtomOf(clipboardOf(env, clipboard)->getFileList());
}

Atom Clipboard_static_initFormatMap_filePromiseListTo(Atom, ScriptObject* clipboard, ScriptObject* data,
                                                      MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Atom args[1] = {objectAtomOf(data)};
    callVirtual(clipboardOf(env, clipboard), disp::Clipboard_putFilePromiseList, args, 1);
    return undefinedAtom;
}

Atom Clipboard_static_initFormatMap_filePromiseListFrom(Atom, ScriptObject* clipboard, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return callVirtual(clipboardOf(env, clipboard), disp::Clipboard_getFilePromiseList);
}

// --- Clipboard: construction, checks, storing ---

Atom Clipboard_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    detail::constructBase(env, self, {});
    ClipboardClass* const classObject = clipboardClass(env);
    Atom argv[1] = {classObject->atom()};
    classObject->vtable()->methodEnv(disp::Clipboard_static_initFormatMap - 1)->invokeAtoms(0, argv);
    return undefinedAtom;
}

Atom Clipboard_checkAccess(ScriptObject* self, bool read, bool write, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClipboardObject* const clipboard = clipboardOf(env, self);
    ClipboardClass* const classObject = clipboardClass(env);
    if (callVirtual(clipboard, disp::Clipboard_get_alive) != trueAtom) {
        PlayerToplevel* const toplevel = playerToplevel(env);
        ScriptObject* const error = toplevel->constructObject(toplevel->getPlayerClass(cid::IllegalOperationError), "Si",
                                                              classObject->m_slots.LIFETIME_ERROR, 0);
        env->core()->throwAtom(error->atom());
    }
    if (read && callVirtual(clipboard, disp::Clipboard_get_canReadContents) != trueAtom)
        throwWithMessage(env, env->toplevel()->securityErrorClass(), classObject->m_slots.READ_ACCESS_ERROR);
    if (write && callVirtual(clipboard, disp::Clipboard_get_canWriteContents) != trueAtom)
        throwWithMessage(env, env->toplevel()->securityErrorClass(), classObject->m_slots.WRITE_ACCESS_ERROR);
    return undefinedAtom;
}

namespace {

int32_t swfVersionOf(ScriptObject* self)
{
    return AvmCore::toInt32(callVirtual(self, disp::Clipboard_get_swfVersion));
}

bool supportsFilePromise(ScriptObject* self)
{
    return AvmCore::toBoolean(callVirtual(self, disp::Clipboard_get_supportsFilePromise));
}

void checkAccess(ScriptObject* self, bool read, bool write)
{
    const Atom args[2] = {booleanAtom(read), booleanAtom(write)};
    callVirtual(self, disp::Clipboard_checkAccess, args, 2);
}

bool isFilePromiseFormat(String* format)
{
    return format && format->equalsLatin1(kFilePromiseListFormat);
}

bool isSystemFormat(MethodEnv* env, String* format)
{
    return startsWith(env, format, kVelloPrefix) || startsWith(env, format, kTarmoPrefix);
}

} // namespace

bool Clipboard_setData(ScriptObject* self, String* format, Atom data, bool serializable, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!format || isNullOrUndefined(data)) {
        if (swfVersionOf(self) >= 10)
            throwNullArgument(env, format ? "data" : "format");
        if (!format)
            return false;
    }
    if (isFilePromiseFormat(format) && !supportsFilePromise(self))
        return false;
    checkAccess(self, false, true);
    const Atom args[3] = {stringAtom(format), data, booleanAtom(serializable)};
    return callVirtual(self, disp::Clipboard_convertVelloFormat, args, 3) == trueAtom;
}

bool Clipboard_convertVelloFormat(ScriptObject* self, String* format, Atom data, bool serializable, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClipboardObject* const clipboard = clipboardOf(env, self);
    if (isSystemFormat(env, format)) {
        ScriptObject* const map = dictionaryLookupTarget(env, clipboardClass(env)->m_slots._fromVello);
        const Atom toNative = map->getAtomProperty(stringAtom(format));
        if (!AvmCore::toBoolean(toNative))
            return false;
        ScriptObject* const function = objectOf(toNative);
        if (!function)
            ErrorClass::throwError(env->toplevel()->typeErrorClass(), errors::kNotAFunction, constant(env, "value"));
        callFunction(function, {self->atom(), data});
        return true;
    }
    clipboard->putObjectReference(prefixed(env, kReferencePrefix, format), data);
    if (serializable) {
        const Atom args[2] = {stringAtom(prefixed(env, kSerializationPrefix, format)), data};
        callVirtual(self, disp::Clipboard_putSerialization, args, 2);
    }
    return true;
}

Atom Clipboard_putSerialization(ScriptObject* self, String* key, Atom data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClipboardObject* const clipboard = clipboardOf(env, self);
    auto* const byteArrays = static_cast<ByteArrayClass*>(env->toplevel()->builtinClass(BuiltinClassId::ByteArray));
    ByteArrayObject* const bytes = byteArrays->constructByteArray();
    bytes->writeObject(data);
    clipboard->putByteArray(key, bytes);
    return undefinedAtom;
}

bool Clipboard_setDataHandler(ScriptObject* self, String* format, ScriptObject* handler, bool serializable,
                              MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClipboardObject* const clipboard = clipboardOf(env, self);
    ScriptObject* const activation = aotNewActivation(env);
    detail::storeSlot(activation, slot::Clipboard_setDataHandler_heldFormat, stringAtomOrNull(format));
    detail::storeSlot(activation, slot::Clipboard_setDataHandler_heldHandler, objectAtomOf(handler));
    detail::storeSlot(activation, slot::Clipboard_setDataHandler_heldSerializable, booleanAtom(serializable));
    if (swfVersionOf(self) >= 10) {
        if (!format)
            throwNullArgument(env, "format");
        if (!handler)
            throwNullArgument(env, "handler");
    }
    if (isFilePromiseFormat(format) && !supportsFilePromise(self))
        return false;
    checkAccess(self, false, true);
    Traits** const scopeCells[] = {&cells::Clipboard_instance, &activationTraits[mid::Clipboard_setDataHandler]};
    const Atom scopeValues[] = {self->atom(), activation->atom()};
    auto* const fullHandler =
        aotNewFunction(env, &cells::Clipboard_setDataHandler_fullHandler, scopeCells, std::size(scopeCells), 0,
                       scopeValues, mid::Clipboard_setDataHandler_fullHandler);
    if (isSystemFormat(env, format)) {
        ScriptObject* const map = dictionaryLookupTarget(env, clipboardClass(env)->m_slots._fromVello);
        if (!AvmCore::toBoolean(map->getAtomProperty(stringAtom(format))))
            return false;
        clipboard->nativeSetHandler(format, fullHandler);
        return true;
    }
    clipboard->nativeSetHandler(prefixed(env, kReferencePrefix, format), fullHandler);
    if (serializable)
        clipboard->nativeSetHandler(prefixed(env, kSerializationPrefix, format), fullHandler);
    return true;
}

Atom Clipboard_setDataHandler_fullHandler(Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* const activation = aotScopeObject<ScriptObject>(env, 0);
    ScriptObject* const self = aotScopeObject<ScriptObject>(env, 1);
    auto slotOf = [&](uint32_t id) { return getSlotAtom(activation, id - 1); };
    ScriptObject* const handler = objectOf(slotOf(slot::Clipboard_setDataHandler_heldHandler));
    if (!handler)
        aotThrowNullObjectError(env->toplevel());
    Atom result = callFunction(handler, {});
    if (result == undefinedAtom)
        result = nullObjectAtom;
    ClipboardObject* const clipboard = clipboardOf(env, self);
    const Atom storing[1] = {trueAtom};
    callVirtual(clipboard, disp::Clipboard_setHandlerStoringData, storing, 1);
    const Atom args[3] = {slotOf(slot::Clipboard_setDataHandler_heldFormat), result,
                          slotOf(slot::Clipboard_setDataHandler_heldSerializable)};
    callVirtual(clipboard, disp::Clipboard_setData, args, 3);
    const Atom done[1] = {falseAtom};
    callVirtual(clipboard, disp::Clipboard_setHandlerStoringData, done, 1);
    return undefinedAtom;
}

// --- Clipboard: reading ---

Atom Clipboard_getData(ScriptObject* self, String* format, String* transferMode, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    checkAccess(self, true, false);
    const Atom formatArg[1] = {stringAtomOrNull(format)};
    const Atom native = callVirtual(self, disp::Clipboard_convertNativeFormat, formatArg, 1);
    if (AvmCore::toBoolean(native))
        return native;
    auto original = [&] { return callVirtual(self, disp::Clipboard_getOriginal, formatArg, 1); };
    auto clone = [&] { return callVirtual(self, disp::Clipboard_getClone, formatArg, 1); };
    auto is = [&](const char* mode) { return transferMode && transferMode->equalsLatin1(mode); };
    if (is("originalPreferred")) {
        const Atom found = original();
        return isNullOrUndefined(found) ? clone() : found;
    }
    if (is("originalOnly"))
        return original();
    if (is("clonePreferred")) {
        const Atom found = clone();
        return isNullOrUndefined(found) ? original() : found;
    }
    if (is("cloneOnly"))
        return clone();
    AvmCore* const core = env->core();
    throwWithMessage(env, env->toplevel()->errorClass(),
                     core->concatStrings(constant(env, "Illegal value for transferMode: "),
                                         core->atomToString(stringAtomOrNull(transferMode))));
}

Atom Clipboard_getOriginal(ScriptObject* self, String* format, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom args[1] = {stringAtom(prefixed(env, kReferencePrefix, format))};
    return callVirtual(self, disp::Clipboard_convertNativeFormat, args, 1);
}

Atom Clipboard_getClone(ScriptObject* self, String* format, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom args[1] = {stringAtom(prefixed(env, kSerializationPrefix, format))};
    return callVirtual(self, disp::Clipboard_convertNativeFormat, args, 1);
}

Atom Clipboard_convertNativeFormat(ScriptObject* self, String* format, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClipboardObject* const clipboard = clipboardOf(env, self);
    if (!format)
        aotThrowNullObjectError(env->toplevel());
    ScriptObject* const map = dictionaryLookupTarget(env, clipboardClass(env)->m_slots._toVello);
    const Atom stored = map->getAtomProperty(stringAtom(format));
    ScriptObject* const fromNative = aotCoerceObject(env, env->toplevel()->functionClass()->ivtable()->traits(), stored);
    if (fromNative) {
        const Atom result = callFunction(fromNative, {self->atom()});
        return result == undefinedAtom ? nullObjectAtom : result;
    }
    if (startsWith(env, format, kReferencePrefix))
        return clipboard->getObjectReference(format);
    if (startsWith(env, format, kSerializationPrefix)) {
        const Atom args[1] = {stringAtom(format)};
        return callVirtual(self, disp::Clipboard_getDeserialization, args, 1);
    }
    return nullObjectAtom;
}

Atom Clipboard_getDeserialization(ScriptObject* self, String* key, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ByteArrayObject* const bytes = clipboardOf(env, self)->getByteArray(key);
    if (!bytes)
        return nullObjectAtom;
    const Atom read = bytes->readObject();
    return read == undefinedAtom ? nullObjectAtom : read;
}

bool Clipboard_hasFormat(ScriptObject* self, String* format, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    checkAccess(self, false, false);
    auto* const formats = static_cast<ArrayObject*>(objectOf(callVirtual(self, disp::Clipboard_get_formats)));
    if (!formats)
        aotThrowNullObjectError(env->toplevel());
    const uint32_t count = formats->getLength();
    for (uint32_t i = 0; i < count; ++i) {
        const Atom name = formats->getUintProperty(i);
        if (format && isString(name) && atomPtr<String>(name)->equals(format))
            return true;
    }
    return false;
}

// --- Clipboard: lists ---

Atom Clipboard_putFileList(ScriptObject* self, ScriptObject* list, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClipboardObject* const clipboard = clipboardOf(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ArrayObject* const paths = newArray(env);
    if (list) {
        auto* const files = static_cast<ArrayObject*>(list);
        const uint32_t count = files->getLength();
        for (uint32_t i = 0; i < count; ++i) {
            const Atom value = files->getUintProperty(i);
            if (!AvmCore::toBoolean(value) || !toplevel->isInstanceOfPlayerClass(value, cid::File))
                throwWithText(env, env->toplevel()->typeErrorClass(),
                              "Data for file list format must be an array of Files");
            push(paths, callVirtual(atomPtr<ScriptObject>(value), disp::File_get_nativePath));
        }
    }
    clipboard->nativePutFileList(paths);
    return undefinedAtom;
}

Atom Clipboard_putFilePromiseList(ScriptObject* self, ScriptObject* list, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClipboardObject* const clipboard = clipboardOf(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ArrayObject* const wrappers = newArray(env);
    if (list) {
        auto* const promises = static_cast<ArrayObject*>(list);
        const uint32_t count = promises->getLength();
        for (uint32_t i = 0; i < count; ++i) {
            const Atom value = promises->getUintProperty(i);
            if (!AvmCore::toBoolean(value) || !toplevel->isInstanceOfPlayerClass(value, cid::IFilePromise))
                throwWithText(env, env->toplevel()->typeErrorClass(),
                              "Data for file promise list format must be an array of IFilePromises");
            ScriptObject* const promise = atomPtr<ScriptObject>(value);
            auto* const path =
                pointerOfWord<String>(aotCallInterface(env, promise, ifn::IFilePromise_get_relativePath));
            if (!path)
                throwWithText(env, env->toplevel()->argumentErrorClass(), "Invalid relativePath");
            Utf8StringHolder text(path);
            if (std::strstr(text.c_str(), ".."))
                throwWithText(env, env->toplevel()->argumentErrorClass(), "Invalid relativePath");
            push(wrappers, toplevel->constructObject(toplevel->getPlayerClass(cid::FilePromiseWrapper), "o", promise)->atom());
        }
    }
    clipboard->nativePutFilePromiseList(wrappers);
    return undefinedAtom;
}

ScriptObject* Clipboard_getFilePromiseList(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClipboardObject* const clipboard = clipboardOf(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ArrayObject* const held = clipboard->nativeGetFilePromiseList();
    ArrayObject* const result = newArray(env);
    const uint32_t count = held ? held->getLength() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Atom value = held->getUintProperty(i);
        if (!AvmCore::toBoolean(value) || !toplevel->isInstanceOfPlayerClass(value, cid::FilePromiseWrapper))
            throwWithText(env, env->toplevel()->typeErrorClass(),
                          "An unexpected error occurred while retrieving file promise clipboard data.");
        push(result, callVirtual(atomPtr<ScriptObject>(value), disp::FilePromiseWrapper_get_filePromise));
    }
    return result;
}

// --- FilePromiseWrapper ---

namespace {

FilePromiseWrapperObject* wrapperOf(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return static_cast<FilePromiseWrapperObject*>(self);
}

// The wrapped promise: TypeError 1009 when there is none.
ScriptObject* promiseOf(MethodEnv* env, FilePromiseWrapperObject* wrapper)
{
    ScriptObject* const promise = wrapper->m_slots._filePromise;
    if (!promise)
        aotThrowNullObjectError(env->toplevel());
    return promise;
}

bool promiseIsAsync(MethodEnv* env, FilePromiseWrapperObject* wrapper)
{
    return aotCallInterface(env, promiseOf(env, wrapper), ifn::IFilePromise_get_isAsync) != 0;
}

ScriptObject* boundMethod(MethodEnv* env, ScriptObject* self, uint32_t dispId)
{
    return MethodClosureClass::create(env->toplevel()->methodClosureClass(), self->vtable()->methodEnv(dispId - 1),
                                      self->atom());
}

// The nine listeners of a data source's events, in the order they are added and removed.
struct SourceListener {
    const char* type;
    uint32_t method;
};
constexpr SourceListener kSourceListeners[] = {
    {"open", disp::FilePromiseWrapper_onDataSourceEvent},
    {"close", disp::FilePromiseWrapper_onDataSourceEvent},
    {"complete", disp::FilePromiseWrapper_onDataSourceEvent},
    {"progress", disp::FilePromiseWrapper_onDataSourceProgress},
    {"socketData", disp::FilePromiseWrapper_onDataSourceProgress},
    {"ioError", disp::FilePromiseWrapper_onDataSourceIOError},
    {"securityError", disp::FilePromiseWrapper_onDataSourceSecurityError},
    {"httpStatus", disp::FilePromiseWrapper_onHTTPStatus},
    {"httpResponseStatus", disp::FilePromiseWrapper_onHTTPStatus},
};

ScriptObject* eventOf(MethodEnv* env, ScriptObject* e)
{
    if (!e)
        aotThrowNullObjectError(env->toplevel());
    return e;
}

} // namespace

Atom FilePromiseWrapper_iinit(ScriptObject* self, ScriptObject* filePromise, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FilePromiseWrapperObject* const wrapper = wrapperOf(env, self);
    detail::constructBase(env, self, {});
    detail::storeReference(self, &wrapper->m_slots._filePromise, filePromise);
    const Atom closures[5] = {
        boundMethod(env, self, disp::FilePromiseWrapper_open)->atom(),
        boundMethod(env, self, disp::FilePromiseWrapper_close)->atom(),
        boundMethod(env, self, disp::FilePromiseWrapper_reportError)->atom(),
        boundMethod(env, self, disp::FilePromiseWrapper_relativePath)->atom(),
        boundMethod(env, self, disp::FilePromiseWrapper_isAsync)->atom(),
    };
    Atom argv[6] = {self->atom(), closures[0], closures[1], closures[2], closures[3], closures[4]};
    self->vtable()->methodEnv(disp::FilePromiseWrapper_nativeInitMethodClosures - 1)->invokeAtoms(5, argv);
    return undefinedAtom;
}

ScriptObject* FilePromiseWrapper_get_filePromise(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return wrapperOf(env, self)->m_slots._filePromise;
}

ScriptObject* FilePromiseWrapper_open(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FilePromiseWrapperObject* const wrapper = wrapperOf(env, self);
    auto* const source = pointerOfWord<ScriptObject>(aotCallInterface(env, promiseOf(env, wrapper), ifn::IFilePromise_open));
    detail::storeReference(self, &wrapper->m_slots._dataSource, source);
    if (promiseIsAsync(env, wrapper)) {
        ScriptObject* const dispatcher = aotCoerceObject(
            env, playerToplevel(env)->getPlayerClassTraits(cid::IEventDispatcher), objectAtomOf(source));
        const Atom args[1] = {objectAtomOf(dispatcher)};
        callVirtual(self, disp::FilePromiseWrapper_registerEventHandlers, args, 1);
    }
    return wrapper->m_slots._dataSource;
}

Atom FilePromiseWrapper_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FilePromiseWrapperObject* const wrapper = wrapperOf(env, self);
    if (promiseIsAsync(env, wrapper)) {
        ScriptObject* const source = wrapper->m_slots._dataSource;
        const bool dispatches =
            source && playerToplevel(env)->isInstanceOfPlayerClass(source->atom(), cid::IEventDispatcher);
        const Atom args[1] = {dispatches ? source->atom() : nullObjectAtom};
        callVirtual(self, disp::FilePromiseWrapper_unregisterEventHandlers, args, 1);
    }
    aotCallInterface(env, promiseOf(env, wrapper), ifn::IFilePromise_close);
    return undefinedAtom;
}

Atom FilePromiseWrapper_reportError(ScriptObject* self, ScriptObject* e, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCallInterface(env, promiseOf(env, wrapperOf(env, self)), ifn::IFilePromise_reportError, wordOfPointer(e));
    return undefinedAtom;
}

String* FilePromiseWrapper_relativePath(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return pointerOfWord<String>(
        aotCallInterface(env, promiseOf(env, wrapperOf(env, self)), ifn::IFilePromise_get_relativePath));
}

bool FilePromiseWrapper_isAsync(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return promiseIsAsync(env, wrapperOf(env, self));
}

Atom FilePromiseWrapper_registerEventHandlers(ScriptObject* self, ScriptObject* dispatcher, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!dispatcher)
        return undefinedAtom;
    for (const SourceListener& listener : kSourceListeners) {
        aotCallInterface(env, dispatcher, ifn::IEventDispatcher_addEventListener,
                         wordOfPointer(constant(env, listener.type)),
                         wordOfPointer(boundMethod(env, self, listener.method)), wordOfBool(false), wordOfInt(0),
                         wordOfBool(false));
    }
    return undefinedAtom;
}

Atom FilePromiseWrapper_unregisterEventHandlers(ScriptObject* self, ScriptObject* dispatcher, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!dispatcher)
        return undefinedAtom;
    for (const SourceListener& listener : kSourceListeners) {
        aotCallInterface(env, dispatcher, ifn::IEventDispatcher_removeEventListener,
                         wordOfPointer(constant(env, listener.type)),
                         wordOfPointer(boundMethod(env, self, listener.method)), wordOfBool(false));
    }
    return undefinedAtom;
}

Atom FilePromiseWrapper_onDataSourceEvent(ScriptObject* self, ScriptObject* e, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FilePromiseWrapperObject* const wrapper = wrapperOf(env, self);
    const Atom type = callVirtual(eventOf(env, e), disp::Event_get_type);
    wrapper->nativeOnDataSourceEvent(stringOf(type));
    return undefinedAtom;
}

Atom FilePromiseWrapper_onDataSourceProgress(ScriptObject* self, ScriptObject* e, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FilePromiseWrapperObject* const wrapper = wrapperOf(env, self);
    ScriptObject* const event = eventOf(env, e);
    const int32_t loaded = AvmCore::toInt32(callVirtual(event, disp::ProgressEvent_get_bytesLoaded));
    const int32_t total = AvmCore::toInt32(callVirtual(event, disp::ProgressEvent_get_bytesTotal));
    Atom argv[3] = {self->atom(), intToAtom(env->core()->gc(), loaded), intToAtom(env->core()->gc(), total)};
    wrapper->vtable()->methodEnv(disp::FilePromiseWrapper_nativeOnDataSourceProgress - 1)->invokeAtoms(2, argv);
    return undefinedAtom;
}

namespace {

void forwardError(MethodEnv* env, ScriptObject* self, ScriptObject* e, uint32_t native)
{
    ScriptObject* const event = eventOf(env, e);
    Atom argv[4] = {self->atom(), callVirtual(event, disp::TextEvent_get_text),
                    callVirtual(event, disp::ErrorEvent_get_errorID), event->atom()};
    self->vtable()->methodEnv(native - 1)->invokeAtoms(3, argv);
}

} // namespace

Atom FilePromiseWrapper_onDataSourceIOError(ScriptObject* self, ScriptObject* e, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    forwardError(env, wrapperOf(env, self), e, disp::FilePromiseWrapper_nativeOnDataSourceIOError);
    return undefinedAtom;
}

Atom FilePromiseWrapper_onDataSourceSecurityError(ScriptObject* self, ScriptObject* e, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    forwardError(env, wrapperOf(env, self), e, disp::FilePromiseWrapper_nativeOnDataSourceSecurityError);
    return undefinedAtom;
}

Atom FilePromiseWrapper_onHTTPStatus(ScriptObject* self, ScriptObject* e, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FilePromiseWrapperObject* const wrapper = wrapperOf(env, self);
    ScriptObject* const event = eventOf(env, e);
    Atom argv[3] = {self->atom(), callVirtual(event, disp::HTTPStatusEvent_get_status), event->atom()};
    wrapper->vtable()->methodEnv(disp::FilePromiseWrapper_nativeOnHTTPStatus - 1)->invokeAtoms(2, argv);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
