// The compiled half of vello.external.ExternalInterface and of the accessibility
// implementation base (vello.accessibility).
//
// Values cross the border to the container in two text forms, written and read here:
// XML (call requests and replies, one element per value, nothing between elements) and
// script text (one expression per value, for the container to evaluate). The writers
// decide a value's form by tests in a fixed order: `typeof` first, then `length`, Date
// and Error. Ids and function names go into the texts unescaped, as the border format
// has them; only string content is escaped.
//
// The writers and readers keep no record of what they visited, so a value that holds
// itself recurses without end: each level passes the core's stack check, and such a
// value ends in a catchable StackOverflowError.
//
// `call` and `addCallback` first ask whether a container is present; on this platform
// none is, and both end in Error 2067 before their arguments are read.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/system/CapabilitiesClass.h"
#include "api/system/ExternalInterfaceClass.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/DateObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/ObjectClass.h"
#include "vm/builtins/RegExpObject.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/TypedValueLists.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/FunctionCreation.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ovrik::playerglobal::compiled {

namespace {

constexpr uint32_t kReceiverOnly = signatureOf({TypeCode::Any});

// --- Texts ---

// Appends pieces to a String, as `s += piece` does.
class Text {
public:
    explicit Text(AvmCore* core)
        : m_core(core)
        , m_text(core->strings().emptyString())
    {
    }
    Text& operator<<(const char* piece) { return *this << m_core->internConstantString(piece); }
    Text& operator<<(String* piece)
    {
        m_text = m_core->concatStrings(m_text, piece);
        return *this;
    }
    String* str() const { return m_text; }

private:
    AvmCore* m_core;
    String* m_text;
};

// `text.replace(new RegExp(pattern, "g"), replacement)`.
String* replaceAll(MethodEnv* env, String* text, const char* pattern, const char* replacement)
{
    AvmCore* const core = env->core();
    ClassClosure* const regExps = env->toplevel()->builtinClass(BuiltinClassId::RegExp);
    Atom argv[3] = {regExps->atom(), stringAtom(core->internConstantString(pattern)),
                    stringAtom(core->internConstantString("g"))};
    auto* const regExp = RegExpObject::as(regExps->construct(2, argv));
    return regExp->replaceByString(text, core->internConstantString(replacement));
}

// --- Values ---

bool isOf(Atom value, ClassClosure* cls)
{
    return AvmCore::istype(value, cls->ivtable()->traits());
}

bool typeIs(MethodEnv* env, Atom value, const char* kind)
{
    return env->core()->typeOf(value)->equalsLatin1(kind);
}

bool marshallsExceptions(ScriptObject* self)
{
    return static_cast<ExternalInterfaceClass*>(self)->m_slots.marshallExceptions != 0;
}

ArrayObject* newArray(MethodEnv* env)
{
    return static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
}

// `object[name]` for a name computed at run time.
Atom propertyOf(MethodEnv* env, Atom object, Atom name)
{
    return aotGetIndexByAtom(env, aotNameRecord(moduleEntry.info, mn::runtimeName), name, object);
}

// The `time` of a Date, as its string conversion.
String* timeText(MethodEnv* env, Atom date)
{
    AvmCore* const core = env->core();
    return core->atomToString(core->doubleToAtom(atomPtr<DateObject>(date)->valueOf()));
}

// `value.hasOwnProperty(name)`: XML answers for its own children and attributes;
// everything else as Object's method does, declared properties included.
bool hasOwnProperty(MethodEnv* env, Atom value, const char* name)
{
    const Atom nameAtom = stringAtom(env->core()->internConstantString(name));
    if (XMLObject* xml = XMLObject::as(value))
        return xml->hasOwnProperty(nameAtom);
    if (XMLListObject* list = XMLListObject::as(value))
        return list->hasOwnProperty(nameAtom);
    auto* const objects = static_cast<ObjectClass*>(env->toplevel()->objectClass());
    return objects->_hasOwnProperty(value, atomPtr<String>(nameAtom));
}

// The elements of `list`, as many as its length says.
std::vector<Atom> elementsOf(ArrayObject* list)
{
    std::vector<Atom> elements(list->getLength());
    for (uint32_t i = 0; i < elements.size(); ++i)
        elements[i] = list->getUintProperty(i);
    return elements;
}

// `closure.apply(null, args)`: TypeError 1009 for a null closure.
Atom applyWithNullThis(MethodEnv* env, ScriptObject* closure, ArrayObject* args)
{
    aotCheckReceiver(env, closure);
    std::vector<Atom> argv{nullObjectAtom};
    if (args) {
        const std::vector<Atom> elements = elementsOf(args);
        argv.insert(argv.end(), elements.begin(), elements.end());
    }
    return closure->call(int32_t(argv.size() - 1), argv.data());
}

// Runs `body` (the result) inside a try whose catch keeps an Error as the result while
// exceptions are marshalled; any other thrown value, and an Error otherwise, goes on.
template <class Body>
Atom resultOrMarshalledError(MethodEnv* env, ScriptObject* self, Body&& body)
{
    AvmCore* const core = env->core();
    TryFrame guard(core);
    try {
        const Atom result = body();
        guard.leave();
        return result;
    } catch (const ScriptException&) {
        ExceptionRecord* thrown = guard.restoreForScriptCatch();
        if (!isOf(thrown->atom(), env->toplevel()->errorClass()) || !marshallsExceptions(self))
            core->throwException(thrown);
        return thrown->atom();
    }
}

// Saves XML.ignoreWhitespace and puts it back on the way out, also when the conversion
// it is changed for throws.
class IgnoreWhitespace {
public:
    explicit IgnoreWhitespace(MethodEnv* env)
        : m_xml(static_cast<XMLClass*>(env->toplevel()->xmlClass()))
        , m_saved(m_xml->get_ignoreWhitespace())
    {
    }
    ~IgnoreWhitespace() { m_xml->set_ignoreWhitespace(m_saved); }

    IgnoreWhitespace(const IgnoreWhitespace&) = delete;
    IgnoreWhitespace& operator=(const IgnoreWhitespace&) = delete;

    void set(bool value) { m_xml->set_ignoreWhitespace(value); }
    // The global `XML(value)` conversion.
    XMLObject* convert(Atom value) const { return m_xml->ToXML(value); }

private:
    XMLClass* m_xml;
    bool m_saved;
};

// --- What the readers ask of an element ---
//
// XML and XML lists answer directly; any other value is asked as a script asks it.

Atom nameOf(MethodEnv* env, Atom node)
{
    if (XMLObject* xml = XMLObject::as(node))
        return xml->name();
    if (XMLListObject* list = XMLListObject::as(node))
        return list->name();
    const ArgWord values[] = {wordOfAtom(node)};
    return aotCallPropertyB(env, aotNameRecord(moduleEntry.info, mn::name), node, kReceiverOnly, values);
}

Atom childrenOf(MethodEnv* env, Atom node)
{
    if (XMLObject* xml = XMLObject::as(node))
        return xml->children()->atom();
    if (XMLListObject* list = XMLListObject::as(node))
        return list->children()->atom();
    const ArgWord values[] = {wordOfAtom(node)};
    return aotCallPropertyB(env, aotNameRecord(moduleEntry.info, mn::children), node, kReceiverOnly, values);
}

// `node.property`: the children named "property".
Atom propertyElementsOf(MethodEnv* env, Atom node)
{
    const Atom name = stringAtom(env->core()->internConstantString("property"));
    if (XMLObject* xml = XMLObject::as(node))
        return xml->child(name)->atom();
    if (XMLListObject* list = XMLListObject::as(node))
        return list->child(name)->atom();
    return aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(moduleEntry.info, mn::property), node);
}

// `p.@id` as a property name: undefined for a value that is not XML.
Atom idOf(MethodEnv* env, Atom element)
{
    const Atom name = stringAtom(env->core()->internConstantString("id"));
    Atom id = undefinedAtom;
    if (XMLObject* xml = XMLObject::as(element))
        id = xml->attribute(name)->atom();
    else if (XMLListObject* list = XMLListObject::as(element))
        id = list->attribute(name)->atom();
    return stringAtom(env->core()->internString(env->core()->atomToString(id)));
}

// `for each (item in collection)`.
template <class Visit>
void forEachValue(MethodEnv* env, Atom collection, Visit&& visit)
{
    Atom object = collection;
    int32_t index = 0;
    while (aotHasNext2(env, object, index, &index, &object))
        visit(aotNextValue(env, object, index));
}

// --- The two text forms ---

class Bridge {
public:
    Bridge(MethodEnv* env, ScriptObject* self)
        : m_env(env)
        , m_core(env->core())
        , m_self(self)
    {
    }

    // -- XML --

    String* toXML(Atom value)
    {
        m_core->stackCheck(m_env->toplevel());
        Text text(m_core);
        if (typeIs(m_env, value, "string"))
            return (text << "<string>" << escapeXML(m_core->atomToString(value)) << "</string>").str();
        if (typeIs(m_env, value, "undefined"))
            return (text << "<undefined/>").str();
        if (typeIs(m_env, value, "number"))
            return (text << "<number>" << m_core->atomToString(value) << "</number>").str();
        if (isNullOrUndefined(value))
            return (text << "<null/>").str();
        if (typeIs(m_env, value, "boolean"))
            return (text << (value == trueAtom ? "<true/>" : "<false/>")).str();
        // The value is converted to Array on the way: anything else with a length is
        // TypeError 1034, functions among them.
        if (hasOwnProperty(m_env, value, "length"))
            return arrayToXML(aotCoerceToGlobalType(m_env, value));
        if (isOf(value, m_env->toplevel()->dateClass()))
            return (text << "<date>" << timeText(m_env, value) << "</date>").str();
        if (isOf(value, m_env->toplevel()->errorClass()) && marshallsExceptions(m_self))
            return (text << "<exception>" << m_core->atomToString(value) << "</exception>").str();
        if (typeIs(m_env, value, "object"))
            return objectToXML(value);
        return (text << "<null/>").str();
    }

    String* arrayToXML(ScriptObject* array)
    {
        aotCheckReceiver(m_env, array);
        auto* const list = static_cast<ArrayObject*>(array);
        Text text(m_core);
        text << "<array>";
        for (uint32_t i = 0; i < list->getLength(); ++i) {
            String* const id = m_core->atomToString(m_core->doubleToAtom(i));
            text << propertyElement(id, list->getUintProperty(i));
        }
        return (text << "</array>").str();
    }

    String* objectToXML(Atom value)
    {
        Text text(m_core);
        text << "<object>";
        if (!isNullOrUndefined(value)) {
            Atom object = value;
            int32_t index = 0;
            while (aotHasNext2(m_env, object, index, &index, &object)) {
                const Atom name = aotNextName(m_env, object, index);
                text << propertyElement(m_core->atomToString(name), propertyOf(m_env, value, name));
            }
        }
        return (text << "</object>").str();
    }

    String* argumentsToXML(ScriptObject* args)
    {
        aotCheckReceiver(m_env, args);
        auto* const list = static_cast<ArrayObject*>(args);
        Text text(m_core);
        text << "<arguments>";
        for (uint32_t i = 0; i < list->getLength(); ++i)
            text << toXML(list->getUintProperty(i));
        return (text << "</arguments>").str();
    }

    // The ampersand first, so the entities the later steps write stay as written.
    String* escapeXML(String* text)
    {
        text = replaceAll(m_env, text, "&", "&amp;");
        text = replaceAll(m_env, text, "<", "&lt;");
        text = replaceAll(m_env, text, ">", "&gt;");
        text = replaceAll(m_env, text, "\"", "&quot;");
        return replaceAll(m_env, text, "'", "&apos;");
    }

    // -- Script text --

    String* toJS(Atom value)
    {
        m_core->stackCheck(m_env->toplevel());
        Text text(m_core);
        if (isOf(value, m_env->toplevel()->errorClass()) && marshallsExceptions(m_self))
            return (text << "throw \"" << m_core->atomToString(value) << "\"").str();
        if (typeIs(m_env, value, "string")) {
            // Backslashes and the other control characters stay as they are.
            String* escaped = replaceAll(m_env, m_core->atomToString(value), "\\\"", "\\\"");
            escaped = replaceAll(m_env, escaped, "\\n", "\\n");
            escaped = replaceAll(m_env, escaped, "\\r", "\\r");
            return (text << "\"" << escaped << "\"").str();
        }
        if (isNull(value))
            return (text << "null").str();
        if (isOf(value, m_env->toplevel()->dateClass()))
            return (text << "new Date (" << timeText(m_env, value) << ")").str();
        if (typeIs(m_env, value, "object")) {
            if (isOf(value, m_env->toplevel()->arrayClass()))
                return arrayToJS(atomPtr<ScriptObject>(value));
            return objectToJS(value);
        }
        return m_core->atomToString(value);
    }

    String* arrayToJS(ScriptObject* array)
    {
        aotCheckReceiver(m_env, array);
        auto* const list = static_cast<ArrayObject*>(array);
        Text text(m_core);
        text << "[";
        for (uint32_t i = 0; i < list->getLength(); ++i) {
            if (i > 0)
                text << ",";
            text << toJS(list->getUintProperty(i));
        }
        return (text << "]").str();
    }

    String* objectToJS(Atom value)
    {
        ArrayObject* const names = static_cast<ExternalInterfaceClass*>(m_self)->_getPropNames(value);
        Text text(m_core);
        text << "({";
        for (uint32_t i = 0; i < names->getLength(); ++i) {
            if (i > 0)
                text << ",";
            const Atom name = names->getUintProperty(i);
            text << m_core->atomToString(name) << ":" << toJS(propertyOf(m_env, value, name));
        }
        return (text << "})").str();
    }

    // -- Reading XML --

    Atom toAS(Atom node)
    {
        m_core->stackCheck(m_env->toplevel());
        const Atom name = nameOf(m_env, node);
        String* const kind = isNullOrUndefined(name) ? nullptr : m_core->atomToString(name);
        auto is = [kind](const char* text) { return kind && kind->equalsLatin1(text); };
        if (is("number"))
            return m_core->doubleToAtom(AvmCore::toNumber(childrenOf(m_env, node)));
        if (is("string"))
            return stringAtom(m_core->atomToString(childrenOf(m_env, node)));
        if (is("false"))
            return falseAtom;
        if (is("true"))
            return trueAtom;
        if (is("null"))
            return nullObjectAtom;
        if (is("undefined"))
            return undefinedAtom;
        if (is("date"))
            return newDate(AvmCore::toNumber(childrenOf(m_env, node)));
        if (is("object"))
            return objectToAS(node);
        if (is("array"))
            return arrayToAS(node);
        if (is("class")) {
            auto* const toplevel = static_cast<PlayerToplevel*>(m_env->toplevel());
            return toplevel->resolveDefinitionInCallerDomain(m_core->atomToString(childrenOf(m_env, node)));
        }
        if (is("exception") && marshallsExceptions(m_self)) {
            ClassClosure* const errors = m_env->toplevel()->errorClass();
            Atom argv[2] = {errors->atom(), childrenOf(m_env, node)};
            m_core->throwAtom(errors->construct(1, argv));
        }
        return undefinedAtom;
    }

    Atom objectToAS(Atom node)
    {
        ScriptObject* const result = m_env->toplevel()->objectClass()->createInstance();
        forEachValue(m_env, propertyElementsOf(m_env, node), [&](Atom p) {
            const Atom id = idOf(m_env, p);
            result->setAtomProperty(id, toAS(childrenOf(m_env, p)));
        });
        return result->atom();
    }

    // Every child counts, whatever its name; an id that is an index lands there.
    Atom arrayToAS(Atom node)
    {
        ArrayObject* const result = newArray(m_env);
        forEachValue(m_env, childrenOf(m_env, node), [&](Atom p) {
            const Atom id = idOf(m_env, p);
            result->setAtomProperty(id, toAS(childrenOf(m_env, p)));
        });
        return result->atom();
    }

    ArrayObject* argumentsToAS(Atom node)
    {
        ArrayObject* const result = newArray(m_env);
        forEachValue(m_env, childrenOf(m_env, node), [&](Atom child) {
            const Atom value = toAS(child);
            result->push(&value, 1);
        });
        return result;
    }

    // -- The bridge --

    // Runs a registered callback: the request form (args null) reads the arguments from
    // the `invoke` element and answers in the form its returntype asks; the argument
    // form answers script text.
    String* callIn(ScriptObject* closure, String* request, ScriptObject* args)
    {
        if (args) {
            const Atom result = resultOrMarshalledError(
                m_env, m_self, [&] { return applyWithNullThis(m_env, closure, static_cast<ArrayObject*>(args)); });
            return toJS(result);
        }
        XMLObject* xml = nullptr;
        {
            IgnoreWhitespace setting(m_env);
            setting.set(false);
            xml = setting.convert(request ? stringAtom(request) : nullStringAtom);
        }
        const Atom result = resultOrMarshalledError(m_env, m_self, [&] {
            const Atom arguments = xml->child(stringAtom(m_core->internConstantString("arguments")))->atom();
            return applyWithNullThis(m_env, closure, argumentsToAS(arguments));
        });
        String* const returnType =
            m_core->atomToString(xml->attribute(stringAtom(m_core->internConstantString("returntype")))->atom());
        return returnType->equalsLatin1("javascript") ? toJS(result) : toXML(result);
    }

    Atom call(String* functionName, ArrayObject* args)
    {
        auto* const bridge = static_cast<ExternalInterfaceClass*>(m_self);
        checkAvailable();
        bridge->_initJS();
        String* const oid = bridge->get_objectID();
        const bool addressed = bridge->get_activeX() && oid;
        const bool marshall = marshallsExceptions(m_self);
        Text js(m_core);
        js << "try { ";
        if (addressed)
            js << "document.getElementById(\"" << oid << "\").SetReturnValue(";
        js << "__vello__toXML(" << nullable(functionName) << "(";
        for (uint32_t i = 0; i < args->getLength(); ++i) {
            if (i > 0)
                js << ",";
            js << toJS(args->getUintProperty(i));
        }
        js << ")) ";
        if (addressed)
            js << ")";
        js << "; } catch (e) { ";
        if (addressed) {
            js << "document.getElementById(\"" << oid
               << (marshall ? "\").SetReturnValue(\"<exception>\" + e + \"</exception>\");"
                            : "\").SetReturnValue(\"<undefined/>\");");
        } else {
            js << (marshall ? "\"<exception>\" + e + \"</exception>\";" : "\"<undefined/>\";");
        }
        js << " }";
        String* result = bridge->_evalJS(js.str());
        if (!result) {
            Text request(m_core);
            request << "<invoke name=\"" << nullable(functionName) << "\" returntype=\"xml\">"
                    << argumentsToXML(args) << "</invoke>";
            result = bridge->_callOut(request.str());
        }
        if (!result)
            return nullObjectAtom;
        XMLObject* xml = nullptr;
        {
            IgnoreWhitespace setting(m_env);
            if (versionKeepsWhitespace())
                setting.set(false);
            xml = setting.convert(stringAtom(result));
        }
        return toAS(xml->atom());
    }

    void checkAvailable()
    {
        if (!static_cast<ExternalInterfaceClass*>(m_self)->get_available())
            ErrorClass::throwError(m_env->toplevel()->errorClass(), errors::kExternalInterfaceUnavailable);
    }

private:
    String* propertyElement(String* id, Atom value)
    {
        Text text(m_core);
        return (text << "<property id=\"" << id << "\">" << toXML(value) << "</property>").str();
    }

    // A null String pasted into a text reads "null", as `+` writes it.
    String* nullable(String* text) { return text ? text : m_core->internConstantString("null"); }

    Atom newDate(double time)
    {
        ClassClosure* const dates = m_env->toplevel()->dateClass();
        Atom argv[2] = {dates->atom(), m_core->doubleToAtom(time)};
        return dates->construct(1, argv);
    }

    // Whether the player's major version (the second piece of Capabilities.version, split
    // at spaces and commas) is above 9: replies are then read keeping their whitespace.
    bool versionKeepsWhitespace()
    {
        auto* const toplevel = static_cast<PlayerToplevel*>(m_env->toplevel());
        auto* const capabilities = static_cast<CapabilitiesClass*>(toplevel->getPlayerClass(cid::Capabilities));
        String* const version = capabilities ? capabilities->get_version() : nullptr;
        if (!version)
            return false;
        ClassClosure* const regExps = m_env->toplevel()->builtinClass(BuiltinClassId::RegExp);
        Atom argv[2] = {regExps->atom(), stringAtom(m_core->internConstantString("[\\ ,]"))};
        ArrayObject* const pieces = RegExpObject::as(regExps->construct(1, argv))->split(version, UINT32_MAX);
        return m_core->compare(m_core->doubleToAtom(9), pieces->getUintProperty(1)) == trueAtom;
    }

    MethodEnv* m_env;
    AvmCore* m_core;
    ScriptObject* m_self;
};

} // namespace

// --- ExternalInterface ---

Atom ExternalInterface_static_call(ScriptObject* self, String* functionName, const Atom*, uint32_t, ArrayObject* rest,
                                   MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return Bridge(env, self).call(functionName, rest);
}

Atom ExternalInterface_static_addCallback(ScriptObject* self, String* functionName, ScriptObject* closure,
                                          MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Bridge(env, self).checkAvailable();
    auto* const bridge = static_cast<ExternalInterfaceClass*>(self);
    bridge->_initJS();
    ScriptObject* activation = aotNewActivation(env);
    aotCheckReceiver(env, activation);
    storeSlotAtom(activation, slot::ExternalInterface_static_addCallback_closure - 1,
                  closure ? closure->atom() : nullObjectAtom);
    Traits** const scopeCells[] = {&cells::ExternalInterface_class,
                                   &activationTraits[mid::ExternalInterface_static_addCallback]};
    const Atom scopeValues[] = {self->atom(), activation->atom()};
    ScriptObject* wrapper = aotNewFunction(env, &cells::ExternalInterface_static_addCallback_wrapper, scopeCells,
                                           std::size(scopeCells), 0, scopeValues,
                                           mid::ExternalInterface_static_addCallback_wrapper);
    bridge->_addCallback(functionName, static_cast<FunctionObject*>(wrapper));
    String* const oid = bridge->get_objectID();
    if (bridge->get_activeX() && oid) {
        Text js(env->core());
        js << "__vello__addCallback(document.getElementById(\"" << oid << "\"), \""
           << (functionName ? functionName : env->core()->internConstantString("null")) << "\");";
        bridge->_evalJS(js.str());
    }
    return undefinedAtom;
}

Atom ExternalInterface_static_addCallback_wrapper(Atom, String* request, ScriptObject* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* activation = aotScopeObject(env, 0);
    ScriptObject* self = aotScopeObject(env, 1);
    const Atom closure = getSlotAtom(activation, slot::ExternalInterface_static_addCallback_closure - 1);
    String* answer = Bridge(env, self).callIn(isObject(closure) ? atomPtr<ScriptObject>(closure) : nullptr, request, args);
    return answer ? stringAtom(answer) : nullStringAtom;
}

String* ExternalInterface_static__callIn(ScriptObject* self, ScriptObject* closure, String* request, ScriptObject* args,
                                         MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).callIn(closure, request, args);
}

String* ExternalInterface_static__arrayToXML(ScriptObject* self, ScriptObject* obj, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).arrayToXML(obj);
}

String* ExternalInterface_static__argumentsToXML(ScriptObject* self, ScriptObject* obj, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).argumentsToXML(obj);
}

String* ExternalInterface_static__objectToXML(ScriptObject* self, Atom obj, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).objectToXML(obj);
}

String* ExternalInterface_static__escapeXML(ScriptObject* self, String* s, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, s);
    return Bridge(env, self).escapeXML(s);
}

String* ExternalInterface_static__toXML(ScriptObject* self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).toXML(value);
}

Atom ExternalInterface_static__objectToAS(ScriptObject* self, Atom obj, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).objectToAS(obj);
}

Atom ExternalInterface_static__arrayToAS(ScriptObject* self, Atom obj, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).arrayToAS(obj);
}

Atom ExternalInterface_static__toAS(ScriptObject* self, Atom obj, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).toAS(obj);
}

ScriptObject* ExternalInterface_static__argumentsToAS(ScriptObject* self, Atom obj, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).argumentsToAS(obj);
}

String* ExternalInterface_static__arrayToJS(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).arrayToJS(value);
}

String* ExternalInterface_static__objectToJS(ScriptObject* self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).objectToJS(value);
}

String* ExternalInterface_static__toJS(ScriptObject* self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Bridge(env, self).toJS(value);
}

// --- AccessibilityProperties and AccessibilityImplementation ---

Atom AccessibilityProperties_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    const Atom empty = stringAtom(env->core()->strings().emptyString());
    for (uint32_t text : {slot::AccessibilityProperties_name, slot::AccessibilityProperties_description,
                          slot::AccessibilityProperties_shortcut})
        storeSlotAtom(self, text - 1, empty);
    for (uint32_t flag : {slot::AccessibilityProperties_silent, slot::AccessibilityProperties_forceSimple,
                          slot::AccessibilityProperties_noAutoLabeling})
        storeSlotAtom(self, flag - 1, falseAtom);
    return undefinedAtom;
}

Atom AccessibilityImplementation_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    storeSlotAtom(self, slot::AccessibilityImplementation_stub - 1, falseAtom);
    storeSlotAtom(self, slot::AccessibilityImplementation_errno - 1, intToAtom(env->core()->gc(), 0));
    return undefinedAtom;
}

// The two queries every implementation must answer itself.
std::uint32_t AccessibilityImplementation_get_accRole(ScriptObject* self, std::uint32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ErrorClass::throwError(env->toplevel()->errorClass(), errors::kAccRoleNotOverridden);
}

std::uint32_t AccessibilityImplementation_get_accState(ScriptObject* self, std::uint32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ErrorClass::throwError(env->toplevel()->errorClass(), errors::kAccStateNotOverridden);
}

String* AccessibilityImplementation_get_accName(ScriptObject*, std::uint32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

String* AccessibilityImplementation_get_accValue(ScriptObject*, std::uint32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

String* AccessibilityImplementation_get_accDefaultAction(ScriptObject*, std::uint32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

Atom AccessibilityImplementation_accDoDefaultAction(ScriptObject*, std::uint32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

bool AccessibilityImplementation_isLabeledBy(ScriptObject*, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

ScriptObject* AccessibilityImplementation_getChildIDArray(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

Atom AccessibilityImplementation_accLocation(ScriptObject*, std::uint32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullObjectAtom;
}

ScriptObject* AccessibilityImplementation_get_accSelection(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

std::uint32_t AccessibilityImplementation_get_accFocus(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return 0;
}

Atom AccessibilityImplementation_accSelect(ScriptObject*, std::uint32_t, std::uint32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
