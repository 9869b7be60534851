// The compiled members of vello.net: URLRequestHeader's constructor; URLRequest's
// constructor and its checked setters of the method, the header list and the idle
// time-out; URLRequestDefaults' statics, each behind the application-sandbox test; all of
// URLVariables, which decodes form-encoded text into its dynamic properties and encodes
// them back; URLLoader, which loads through a URLStream, forwards its events and converts
// the bytes by its dataFormat on completion; NetConnection's close, addHeader and call,
// numbered methods of the connection's peer, and its checked idle time-out; SharedObject's
// members, each a numbered method of the object's peer; and the constructors of the small
// records.
//
// A method must be one or more of the token characters HTTP allows in a method name
// ("!", "#" to "&", "*", "+", "-", ".", digits, letters, "^" to "z"): nothing else, a line
// end at its end included, may reach the request line.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/net/NetConnectionObject.h"
#include "api/net/SharedObjectObject.h"
#include "api/net/URLLoaderObject.h"
#include "api/net/URLRequestObject.h"
#include "api/net/URLStreamObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

std::string utf8Of(const String* s)
{
    const Utf8StringHolder held(s);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

[[noreturn]] void raiseNullObject(MethodEnv* env)
{
    ErrorClass::throwError(env->toplevel()->typeErrorClass(), errors::kNullObject);
}

// --- URLRequest ---

URLRequestObject* request(MethodEnv* env, ScriptObject* self)
{
    return receiver<URLRequestObject>(env, self);
}

bool isMethodToken(char16_t c)
{
    return c == '!' || (c >= '#' && c <= '&') || c == '*' || c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')
           || (c >= 'A' && c <= 'Z') || (c >= '^' && c <= 'z');
}

// What the method check's pattern passes: one or more token characters. Null passes as
// its text "null" and is refused by the native.
bool isMethodName(const String* method)
{
    if (!method)
        return true;
    const int32_t length = method->length();
    if (length == 0)
        return false;
    for (int32_t i = 0; i < length; ++i) {
        if (!isMethodToken(method->charCodeAt(i)))
            return false;
    }
    return true;
}

// A User-Agent header of application content becomes the request's agent and leaves
// the list; every other element stays (outside the application sandbox the agent cannot
// be set, so the header stays too).
bool keepsHeader(MethodEnv* env, URLRequestObject* target, Atom item)
{
    if (!playerToplevel(env)->isInstanceOfPlayerClass(item, cid::URLRequestHeader))
        return true;
    auto* const header = atomPtr<ScriptObject>(item);
    String* const name = stringOf(getSlotAtom(header, slot::URLRequestHeader_name - 1));
    if (!name || !target->httpAll() || !name->toLowerCase()->equalsLatin1("user-agent"))
        return true;
    target->set_userAgent(stringOf(getSlotAtom(header, slot::URLRequestHeader_value - 1)));
    return false;
}

// A new list of the elements `filterRequestHeaders` keeps, in order.
void storeHeaderList(MethodEnv* env, URLRequestObject* target, ScriptObject* list)
{
    if (!list) {
        target->setRequestHeaders(nullptr);
        return;
    }
    auto* const source = static_cast<ArrayObject*>(list);
    ArrayObject* const kept = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
    const uint32_t count = source->getLength();
    for (uint32_t i = 0; i < count; ++i) {
        const Atom element = source->getUintProperty(i);
        if (keepsHeader(env, target, element))
            kept->push(&element, 1);
    }
    target->setRequestHeaders(kept);
}

// --- URLRequestDefaults ---

URLRequestDefaultsClass* defaults(MethodEnv* env, ScriptObject* self)
{
    checkApplicationSandbox(env);
    return static_cast<URLRequestDefaultsClass*>(self);
}

using DefaultSlots = slots::URLRequestDefaults_class;

bool readFlag(MethodEnv* env, ScriptObject* self, uint32_t DefaultSlots::*flag)
{
    return defaults(env, self)->m_slots.*flag != 0;
}

Atom writeFlag(MethodEnv* env, ScriptObject* self, uint32_t DefaultSlots::*flag, bool value)
{
    defaults(env, self)->m_slots.*flag = value;
    return undefinedAtom;
}

// --- URLVariables ---

// `unescapeMultiByte` of the text with every "+" read as a space.
String* unescapeFormText(MethodEnv* env, std::string text)
{
    std::replace(text.begin(), text.end(), '+', ' ');
    AvmCore* const core = env->core();
    return playerToplevel(env)->unescapeMultiByte(core->newStringUTF8(text.c_str(), int32_t(text.size())));
}

void decodeInto(MethodEnv* env, ScriptObject* self, String* source)
{
    if (!source)
        raiseNullObject(env);
    PlayerToplevel* const toplevel = playerToplevel(env);
    AvmCore* const core = env->core();
    const std::string text = utf8Of(source);
    size_t start = 0;
    while (true) {
        const size_t end = std::min(text.find('&', start), text.size());
        const std::string_view piece(text.data() + start, end - start);
        const size_t equals = piece.find('=');
        if (equals == std::string_view::npos)
            ErrorClass::throwError(toplevel->errorClass(), errors::kUrlVariablesDecodeFailed);
        String* const name = core->internString(unescapeFormText(env, std::string(piece.substr(0, equals))));
        String* const value = unescapeFormText(env, std::string(piece.substr(equals + 1)));
        const Atom current = toplevel->getPublicProperty(self->atom(), name);
        if (isNullOrUndefined(current)) {
            toplevel->setPublicProperty(self, name, stringAtom(value));
        } else {
            ArrayObject* values = isObject(current) ? dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(current))
                                                    : nullptr;
            if (!values) {
                values = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
                values->push(&current, 1);
                toplevel->setPublicProperty(self, name, values->atom());
            }
            const Atom added = stringAtom(value);
            values->push(&added, 1);
        }
        if (end == text.size())
            break;
        start = end + 1;
    }
}

} // namespace

Atom URLRequestHeader_iinit(ScriptObject* self, String* name, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    storeSlotAtom(self, slot::URLRequestHeader_name - 1, stringAtomOrNull(name));
    storeSlotAtom(self, slot::URLRequestHeader_value - 1, stringAtomOrNull(value));
    return undefinedAtom;
}

// --- URLRequestDefaults ---

// The statics in their declared order, then the credentials object and the default agent
// from the natives.
Atom URLRequestDefaults_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::initSlots(env, self);
    auto* const cls = static_cast<URLRequestDefaultsClass*>(self);
    storeSlotAtom(self, slot::URLRequestDefaults_static__loginCredentials - 1, cls->initLoginCredentials());
    storeSlotAtom(self, slot::URLRequestDefaults_static__defaultUserAgent - 1, stringAtomOrNull(cls->initUA()));
    return undefinedAtom;
}

bool URLRequestDefaults_static_get_followRedirects(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return readFlag(env, self, &DefaultSlots::_followRedirects);
}

Atom URLRequestDefaults_static_set_followRedirects(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeFlag(env, self, &DefaultSlots::_followRedirects, value);
}

bool URLRequestDefaults_static_get_manageCookies(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return readFlag(env, self, &DefaultSlots::_manageCookies);
}

Atom URLRequestDefaults_static_set_manageCookies(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeFlag(env, self, &DefaultSlots::_manageCookies, value);
}

bool URLRequestDefaults_static_get_authenticate(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return readFlag(env, self, &DefaultSlots::_authenticate);
}

Atom URLRequestDefaults_static_set_authenticate(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeFlag(env, self, &DefaultSlots::_authenticate, value);
}

bool URLRequestDefaults_static_get_useCache(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return readFlag(env, self, &DefaultSlots::_useCache);
}

Atom URLRequestDefaults_static_set_useCache(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeFlag(env, self, &DefaultSlots::_useCache, value);
}

bool URLRequestDefaults_static_get_cacheResponse(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return readFlag(env, self, &DefaultSlots::_cacheResponse);
}

Atom URLRequestDefaults_static_set_cacheResponse(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeFlag(env, self, &DefaultSlots::_cacheResponse, value);
}

double URLRequestDefaults_static_get_idleTimeout(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return defaults(env, self)->m_slots._idleTimeout;
}

// NaN is not below 0 and is stored.
Atom URLRequestDefaults_static_set_idleTimeout(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    URLRequestDefaultsClass* const cls = defaults(env, self);
    if (value < 0)
        ErrorClass::throwError(env->toplevel()->rangeErrorClass(), errors::kIndexOutOfBounds);
    cls->m_slots._idleTimeout = value;
    return undefinedAtom;
}

// The agent set, unless it is null or empty; then the player's default.
String* URLRequestDefaults_static_get_userAgent(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    URLRequestDefaultsClass* const cls = defaults(env, self);
    String* const agent = cls->m_slots._userAgent;
    return agent && agent->length() != 0 ? agent : cls->m_slots._defaultUserAgent;
}

Atom URLRequestDefaults_static_set_userAgent(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    defaults(env, self);
    storeSlotAtom(self, slot::URLRequestDefaults_static__userAgent - 1, stringAtomOrNull(value));
    return undefinedAtom;
}

// `_loginCredentials[hostname] = {user: user, pw: password}`: a later pair for the key
// replaces an earlier one.
Atom URLRequestDefaults_static_setLoginCredentialsForHost(ScriptObject* self, String* hostname, String* user,
                                                          String* password, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    URLRequestDefaultsClass* const cls = defaults(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const record = toplevel->constructObject(toplevel->objectClass(), "");
    toplevel->setPublicProperty(record, constant(env, "user"), stringAtomOrNull(user));
    toplevel->setPublicProperty(record, constant(env, "pw"), stringAtomOrNull(password));
    const Atom credentials = cls->m_slots._loginCredentials;
    if (!isObject(credentials) || isNullOrUndefined(credentials))
        raiseNullObject(env);
    toplevel->setPublicProperty(atomPtr<ScriptObject>(credentials), hostname ? hostname : constant(env, "null"),
                                record->atom());
    return undefinedAtom;
}

// --- URLRequest ---

Atom URLRequest_iinit(ScriptObject* self, String* url, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    URLRequestObject* const target = request(env, self);
    if (url)
        target->set_url(url);
    storeHeaderList(env, target, static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray());
    return undefinedAtom;
}

Atom URLRequest_set_method(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    URLRequestObject* const target = request(env, self);
    if (!isMethodName(value))
        ErrorClass::throwError(env->toplevel()->argumentErrorClass(), errors::kInvalidParameter);
    target->setMethod(value);
    return undefinedAtom;
}

Atom URLRequest_set_requestHeaders(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    storeHeaderList(env, request(env, self), value);
    return undefinedAtom;
}

// A negative value is refused before the native's sandbox test.
Atom URLRequest_set_idleTimeout(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    URLRequestObject* const target = request(env, self);
    if (value < 0)
        ErrorClass::throwError(env->toplevel()->rangeErrorClass(), errors::kIndexOutOfBounds);
    target->_SetIdleTimeout(value);
    return undefinedAtom;
}

bool URLRequest_filterRequestHeaders(ScriptObject* self, Atom item, std::int32_t, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return keepsHeader(env, request(env, self), item);
}

// Application content may send every header the block builder takes.
bool URLRequest_shouldFilterHTTPHeader(ScriptObject* self, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return false;
}

// --- URLVariables ---

Atom URLVariables_iinit(ScriptObject* self, String* source, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    if (source)
        decodeInto(env, self, source);
    return undefinedAtom;
}

// The pairs of `source` are added; those before a piece without "=" stay when it raises.
Atom URLVariables_decode(ScriptObject* self, String* source, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    decodeInto(env, self, source);
    return undefinedAtom;
}

// The dynamic properties in their enumeration order, each value (or each element of an
// Array value) as one escaped pair.
String* URLVariables_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    AvmCore* const core = env->core();
    std::string text;
    auto addPair = [&](String* name, Atom value) {
        if (!text.empty())
            text += '&';
        text += utf8Of(name);
        text += '=';
        text += utf8Of(toplevel->escapeMultiByte(core->atomToString(value)));
    };
    for (int32_t index = self->nextNameIndex(0); index != 0; index = self->nextNameIndex(index)) {
        String* const name = toplevel->escapeMultiByte(core->atomToString(self->nextName(index)));
        const Atom value = self->nextValue(index);
        auto* const values = isObject(value) ? dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(value)) : nullptr;
        if (!values) {
            addPair(name, value);
            continue;
        }
        for (uint32_t i = 0; i < values->getLength(); ++i)
            addPair(name, values->getUintProperty(i));
    }
    return core->newStringLatin1(text.c_str(), int32_t(text.size()));
}

String* URLVariables__unescape(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!value)
        raiseNullObject(env);
    return unescapeFormText(env, utf8Of(value));
}

// --- URLLoader ---

namespace {

URLLoaderObject* loaderOf(ScriptObject* self)
{
    return static_cast<URLLoaderObject*>(self);
}

// The loader's stream; the null-object error without one.
ScriptObject* streamOf(MethodEnv* env, ScriptObject* self)
{
    ScriptObject* const stream = loaderOf(self)->m_slots.stream;
    if (!stream)
        aotThrowNullObjectError(env->toplevel());
    return stream;
}

// The loader's method of dispatch id `dispId`, bound to it.
ScriptObject* boundMethod(MethodEnv* env, ScriptObject* self, uint32_t dispId)
{
    return MethodClosureClass::create(env->toplevel()->methodClosureClass(), self->vtable()->methodEnv(dispId - 1),
                                      self->atom());
}

void dispatchOwn(ScriptObject* self, ScriptObject* event)
{
    const Atom argument = event ? event->atom() : nullObjectAtom;
    callVirtual(self, disp::EventDispatcher_dispatchEvent, &argument, 1);
}

} // namespace

Atom URLLoader_iinit(ScriptObject* self, ScriptObject* request, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    AvmCore* const core = env->core();
    storeSlotAtom(self, slot::URLLoader_data - 1, undefinedAtom);
    storeSlotAtom(self, slot::URLLoader_dataFormat - 1, stringAtom(core->internConstantString("text")));
    glue::constructSuper(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const stream = toplevel->constructObject(toplevel->getPlayerClass(cid::URLStream), "");
    storeSlotAtom(self, slot::URLLoader_stream - 1, stream ? stream->atom() : nullObjectAtom);
    auto* const dispatcher = static_cast<EventDispatcherObject*>(streamOf(env, self));
    const struct {
        const char* type;
        uint32_t method;
    } listeners[] = {
        {"open", disp::URLLoader_redirectEvent},       {"ioError", disp::URLLoader_onComplete},
        {"securityError", disp::URLLoader_redirectEvent}, {"httpStatus", disp::URLLoader_redirectEvent},
        {"progress", disp::URLLoader_onProgress},      {"complete", disp::URLLoader_onComplete},
    };
    for (const auto& listener : listeners)
        dispatcher->addListener(core->internConstantString(listener.type), boundMethod(env, self, listener.method),
                                false, 0, false);
    if (request) {
        const Atom argument = request->atom();
        callVirtual(self, disp::URLLoader_load, &argument, 1);
    }
    return undefinedAtom;
}

Atom URLLoader_load(ScriptObject* self, ScriptObject* request, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom argument = request ? request->atom() : nullObjectAtom;
    callVirtual(streamOf(env, self), disp::URLStream_load, &argument, 1);
    return undefinedAtom;
}

Atom URLLoader_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callVirtual(streamOf(env, self), disp::URLStream_close);
    return undefinedAtom;
}

Atom URLLoader_addEventListener(ScriptObject* self, String* type, ScriptObject* listener, bool useCapture,
                                std::int32_t priority, bool useWeakReference, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    static_cast<EventDispatcherObject*>(self)->addListener(type, listener, useCapture, priority, useWeakReference);
    String* const responseStatus = env->core()->internConstantString("httpResponseStatus");
    if (type && env->core()->internString(type) == responseStatus) {
        auto* const stream = static_cast<EventDispatcherObject*>(streamOf(env, self));
        stream->addListener(responseStatus, boundMethod(env, self, disp::URLLoader_redirectEvent), false, 0, false);
    }
    return undefinedAtom;
}

Atom URLLoader_redirectEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    dispatchOwn(self, event);
    return undefinedAtom;
}

Atom URLLoader_onProgress(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    URLLoaderObject* const loader = loaderOf(self);
    loader->m_slots.bytesLoaded = AvmCore::toUint32(callVirtual(event, disp::ProgressEvent_get_bytesLoaded));
    loader->m_slots.bytesTotal = AvmCore::toUint32(callVirtual(event, disp::ProgressEvent_get_bytesTotal));
    dispatchOwn(self, event);
    return undefinedAtom;
}

// Both "complete" and "ioError": whatever bytes arrived become the data, then the event
// goes on to the loader's listeners.
Atom URLLoader_onComplete(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    auto* const byteArrays = static_cast<ByteArrayClass*>(env->toplevel()->byteArrayClass());
    ByteArrayObject* const bytes = byteArrays->constructByteArray();
    const Atom readArguments[] = {bytes->atom(), uintToAtom(core->gc(), 0), uintToAtom(core->gc(), 0)};
    callVirtual(streamOf(env, self), disp::URLStream_readBytes, readArguments, 3);
    String* const format = loaderOf(self)->m_slots.dataFormat;
    String* const formatText = format ? core->internString(format) : nullptr;
    Atom data;
    if (formatText == core->internConstantString("binary")) {
        data = bytes->atom();
    } else if (formatText == core->internConstantString("variables") && bytes->byteArray().length() > 0) {
        PlayerToplevel* const toplevel = playerToplevel(env);
        ScriptObject* const variables =
            toplevel->constructObject(toplevel->getPlayerClass(cid::URLVariables), "S", bytes->byteArray().toString());
        data = variables ? variables->atom() : nullObjectAtom;
    } else {
        data = stringAtom(bytes->byteArray().toString());
    }
    storeSlotAtom(self, slot::URLLoader_data - 1, data);
    dispatchOwn(self, event);
    return undefinedAtom;
}

// --- The small records ---

// Through the three setters, in order; their natives check nothing.
Atom FileFilter_iinit(ScriptObject* self, String* description, String* extension, String* macType, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    toplevel->setPublicProperty(self, constant(env, "description"), stringAtomOrNull(description));
    toplevel->setPublicProperty(self, constant(env, "extension"), stringAtomOrNull(extension));
    toplevel->setPublicProperty(self, constant(env, "macType"), stringAtomOrNull(macType));
    return undefinedAtom;
}

Atom Responder_iinit(ScriptObject* self, ScriptObject* result, ScriptObject* status, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    Atom argv[] = {self->atom(), result ? result->atom() : nullObjectAtom, status ? status->atom() : nullObjectAtom};
    self->vtable()->methodEnv(disp::Responder_ctor - 1)->invokeAtoms(2, argv);
    return undefinedAtom;
}

// --- NetConnection ---

namespace {

NetConnectionObject* netConnection(MethodEnv* env, ScriptObject* self)
{
    if (!self)
        raiseNullObject(env);
    return static_cast<NetConnectionObject*>(self);
}

// The class's command constants, as its initialiser set them.
const playerglobal::slots::NetConnection_class& connectionCommands(MethodEnv* env)
{
    return static_cast<NetConnectionClass*>(playerToplevel(env)->getPlayerClass(cid::NetConnection))->m_slots;
}

} // namespace

Atom NetConnection_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom NetConnection_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    netConnection(env, self)->invoke(connectionCommands(env).kClose, nullptr, 0);
    return undefinedAtom;
}

Atom NetConnection_addHeader(ScriptObject* self, String* operation, bool mustUnderstand, Atom param, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    NetConnectionObject* const connection = netConnection(env, self);
    const Atom values[] = {stringAtomOrNull(operation), mustUnderstand ? trueAtom : falseAtom, param};
    ArrayObject* const list =
        static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArrayFromAtoms(values, 3);
    connection->invokeWithArgsArray(connectionCommands(env).kAddHeader, list);
    return undefinedAtom;
}

Atom NetConnection_call(ScriptObject* self, String* command, ScriptObject* responder, const Atom* restAtoms,
                        uint32_t restCount, ArrayObject* rest, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    NetConnectionObject* const connection = netConnection(env, self);
    ArrayObject* const list =
        rest ? rest : static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArrayFromAtoms(restAtoms, restCount);
    const Atom front[] = {stringAtomOrNull(command), responder ? responder->atom() : nullObjectAtom};
    list->unshift(front, 2);
    connection->invokeWithArgsArray(connectionCommands(env).kCall, list);
    return undefinedAtom;
}

Atom NetConnection_set_httpIdleTimeout(ScriptObject* self, double timeout, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    NetConnectionObject* const connection = netConnection(env, self);
    if (timeout < 0)
        ErrorClass::throwError(env->toplevel()->rangeErrorClass(), errors::kIndexOutOfBounds);
    connection->_SetHTTPIdleTimeout(timeout);
    return undefinedAtom;
}

// --- SharedObject ---

namespace {

SharedObjectObject* sharedObject(MethodEnv* env, ScriptObject* self)
{
    if (!self)
        raiseNullObject(env);
    return static_cast<SharedObjectObject*>(self);
}

Atom invokeShared(MethodEnv* env, ScriptObject* self, int32_t index, std::initializer_list<Atom> args = {})
{
    return sharedObject(env, self)->invoke(uint32_t(index), args.begin(), uint32_t(args.size()));
}

} // namespace

Atom SharedObject_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom SharedObject_connect(ScriptObject* self, ScriptObject* myConnection, String* params, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Atom answer = invokeShared(env, self, vello::sharedobjectop::kConnect,
                                     {myConnection ? myConnection->atom() : nullObjectAtom, stringAtomOrNull(params)});
    if (!AvmCore::toBoolean(answer))
        ErrorClass::throwError(env->toplevel()->errorClass(), errors::kSharedObjectConnectFailed);
    return undefinedAtom;
}

Atom SharedObject_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    invokeShared(env, self, vello::sharedobjectop::kClose);
    return undefinedAtom;
}

String* SharedObject_flush(ScriptObject* self, int32_t minDiskSpace, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    AvmCore* const core = env->core();
    Atom answer = invokeShared(env, self, vello::sharedobjectop::kFlush, {intToAtom(core->gc(), minDiskSpace)});
    if (isUndefined(answer))
        answer = nullObjectAtom;
    if (core->equals(answer, trueAtom) == trueAtom)
        return core->internConstantString("flushed");
    String* const pending = core->internConstantString("pending");
    if (core->equals(answer, stringAtom(pending)) == trueAtom)
        return pending;
    ErrorClass::throwError(env->toplevel()->errorClass(), errors::kSharedObjectFlushFailed);
}

uint32_t SharedObject_get_size(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Atom answer = invokeShared(env, self, vello::sharedobjectop::kGetSize);
    return uint32_t(isInteger(answer) ? int32_t(atomGetInt(answer)) : AvmCore::toInt32(answer));
}

Atom SharedObject_set_fps(ScriptObject* self, double updatesPerSecond, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    invokeShared(env, self, vello::sharedobjectop::kSetFps, {doubleToAtom(env->core()->gc(), updatesPerSecond)});
    return undefinedAtom;
}

Atom SharedObject_send(ScriptObject* self, const Atom* restAtoms, uint32_t restCount, ArrayObject* rest,
                       MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SharedObjectObject* const object = sharedObject(env, self);
    if (rest)
        object->invokeWithArgsArray(uint32_t(vello::sharedobjectop::kSend), rest);
    else
        object->invoke(uint32_t(vello::sharedobjectop::kSend), restAtoms, restCount);
    return undefinedAtom;
}

Atom SharedObject_clear(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    invokeShared(env, self, vello::sharedobjectop::kClear);
    return undefinedAtom;
}

Atom SharedObject_setProperty(ScriptObject* self, String* propertyName, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SharedObjectObject* const object = sharedObject(env, self);
    AvmCore* const core = env->core();
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const data = object->data();
    String* const name = core->internString(propertyName ? propertyName : core->internConstantString("null"));
    const Atom current = toplevel->getPublicProperty(data ? data->atom() : nullObjectAtom, name);
    if (core->equals(current, value) == trueAtom)
        return undefinedAtom;
    toplevel->setPublicProperty(data, name, value);
    object->setDirty(propertyName);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled

// --- FileReference and FileReferenceList ---

namespace ovrik::playerglobal::compiled {

namespace {

// The fixed texts of save: its two errors and the name offered when none is given.
constexpr const char* kSaveNullDataMessage = "Data of a save must not be null or undefined.";
constexpr const char* kSaveConversionMessage = "Data of a save could not be converted to bytes.";
constexpr const char* kSaveDefaultFileName = "file";

[[noreturn]] void throwSaveError(MethodEnv* env, const char* message)
{
    AvmCore* const core = env->core();
    Atom argv[] = {nullObjectAtom, stringAtom(core->newStringLatin1(message))};
    core->throwAtom(env->toplevel()->argumentErrorClass()->construct(1, argv));
}

// The bytes of the string conversion of `data`; an Error thrown on the way becomes the
// conversion's ArgumentError, any other thrown value goes on.
void writeConverted(MethodEnv* env, ByteArrayObject* bytes, Atom data)
{
    AvmCore* const core = env->core();
    TryFrame guard(core);
    try {
        bytes->writeUTFBytes(core->atomToString(data));
        guard.leave();
    } catch (const ScriptException&) {
        ExceptionRecord* const thrown = guard.restoreForScriptCatch();
        if (!AvmCore::istype(thrown->atom(), env->toplevel()->errorClass()->ivtable()->traits()))
            core->throwException(thrown);
        throwSaveError(env, kSaveConversionMessage);
    }
}

} // namespace

Atom FileReference_load(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const byteArrays = static_cast<ByteArrayClass*>(env->toplevel()->byteArrayClass());
    const Atom arguments[] = {byteArrays->constructByteArray()->atom()};
    callVirtual(self, disp::FileReference__load, arguments, 1);
    return undefinedAtom;
}

Atom FileReference_save(ScriptObject* self, Atom data, String* defaultFileName, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const byteArrays = static_cast<ByteArrayClass*>(env->toplevel()->byteArrayClass());
    ByteArrayObject* const bytes = byteArrays->constructByteArray();
    if (isNullOrUndefined(data))
        throwSaveError(env, kSaveNullDataMessage);
    if (isString(data)) {
        bytes->writeUTFBytes(atomPtr<String>(data));
    } else if (XMLObject* const xml = XMLObject::as(data)) {
        bytes->writeUTFBytes(xml->toXMLString());
    } else if (auto* const source = isObject(data) ? dynamic_cast<ByteArrayObject*>(atomPtr<ScriptObject>(data)) : nullptr) {
        // Offset 0 and length 0: all of its bytes, wherever its position stands.
        bytes->writeBytes(source, 0, 0);
    } else {
        writeConverted(env, bytes, data);
    }
    bytes->set_position(0);
    String* const name = defaultFileName ? defaultFileName : env->core()->newStringLatin1(kSaveDefaultFileName);
    const Atom arguments[] = {bytes->atom(), stringAtom(name)};
    callVirtual(self, disp::FileReference__save, arguments, 2);
    return undefinedAtom;
}

String* FileReference_get_extension(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom name = callVirtual(self, disp::FileReference_get_name);
    if (!AvmCore::toBoolean(name))
        return nullptr;
    String* const text = env->core()->atomToString(name);
    const int32_t dot = text->lastIndexOf(env->core()->newStringLatin1("."));
    if (dot < 0)
        return nullptr;
    return text->substring(env->core()->strings(), dot + 1, text->length());
}

Atom FileReferenceList_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
