#include "player/script3/PlayerToplevel.h"

#include "player/script3/Script3Host.h"

#include "net/http/security/SecurityContext.h"
#include "player/script3/ObjectCodec.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"

#include "render/software/Geometry.h"
#include "vm/abc/PoolObject.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/Binding.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"
#include "memory/RuntimeClocks.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace ovrik {

namespace {

const ObjectCodec* g_objectCodec = nullptr;

} // namespace

void installObjectCodec(const ObjectCodec* codec)
{
    g_objectCodec = codec;
}

Atom PlayerToplevel::readObject(uint32_t objectEncoding, DataInput* input)
{
    if (!g_objectCodec)
        return Toplevel::readObject(objectEncoding, input);
    return g_objectCodec->readObject(this, objectEncoding, *input);
}

void PlayerToplevel::writeObject(uint32_t objectEncoding, DataOutput* output, Atom value)
{
    if (!g_objectCodec) {
        Toplevel::writeObject(objectEncoding, output, value);
        return;
    }
    g_objectCodec->writeObject(this, objectEncoding, *output, value);
}

PlayerToplevel::PlayerToplevel(PlayerAvmCore* core)
    : ExecToplevel(core)
    , m_startTime(Gelmo::timerMilliseconds64())
    , m_scriptPlayers(core->gc(), kFirstMovieCapacity)
{
    Gelmo::GC* gc = core->gc();
    m_classToAlias.set(gc, this, WeakKeyHashtable::create(gc, kFirstAliasCapacity));
    m_aliases.set(gc, this, HeapHashtable::create(gc, kFirstAliasCapacity));
}

// The order its resources were taken in, reversed by kind: the movie list's block first
// (back to the collector that holds it, or the plain allocator), then the alias tables,
// the second first, then the counted class references, the last first; the base last.
// Only the toplevel's own members are touched: no script runs here.
PlayerToplevel::~PlayerToplevel()
{
    // A list's destruction gives its block back; the empty list left in its place has
    // no block (a list never filled allocates none), so the member's own destruction
    // frees nothing again.
    Gelmo::GC* const listGc = m_scriptPlayers.gc();
    std::destroy_at(&m_scriptPlayers);
    std::construct_at(&m_scriptPlayers, listGc, 0u);
    m_aliases = nullptr;
    m_classToAlias = nullptr;
    for (auto cls = m_playerClasses.rbegin(); cls != m_playerClasses.rend(); ++cls)
        cls->clear();
}

PlayerToplevel* PlayerToplevel::create(PlayerAvmCore* core)
{
    // Scanned: the toplevel holds the movie list's block and the owner's weak reference,
    // which nothing else keeps.
    return new (core->gc(), Gelmo::GCAllocFlags::ContainsPointers) PlayerToplevel(core);
}

PlayerAvmCore* PlayerToplevel::playerCore() const
{
    return static_cast<PlayerAvmCore*>(core());
}

// --- Player classes ---

Traits* PlayerToplevel::resolvePlayerClassTraits(uint32_t cid)
{
    TARMO_ASSERT(cid < kPlayerClassCount);
    PoolObject* pool = getPlayerPool();
    if (!pool)
        return nullptr;
    TARMO_ASSERT(pool->classCount() == kPlayerClassCount);
    Traits* ctraits = pool->classTraitsAt(cid);
    Traits* itraits = ctraits ? ctraits->itraits() : nullptr;
    m_playerClassTraits[cid].set(core()->gc(), this, itraits);
    return itraits;
}

ClassClosure* PlayerToplevel::resolvePlayerClass(uint32_t cid)
{
    TARMO_ASSERT(cid < kPlayerClassCount);
    PoolObject* pool = getPlayerPool();
    if (!pool || !m_playerGlobalEnv || !core()->domainMgr())
        return nullptr;
    TARMO_ASSERT(pool->classCount() == kPlayerClassCount);
    Traits* ctraits = pool->classTraitsAt(cid);
    ClassClosure* cls = ctraits ? classFromDefiningScript(m_playerGlobalEnv, ctraits) : nullptr;
    if (cls)
        m_playerClasses[cid].set(core()->gc(), this, cls);
    return cls;
}

bool PlayerToplevel::isInstanceOfPlayerClass(Atom value, uint32_t cid)
{
    Traits* itraits = getPlayerClassTraits(cid);
    return itraits && AvmCore::istype(value, itraits);
}

Traits* PlayerToplevel::findClassTraits(const char* uri, const char* name, uint32_t* cid) const
{
    PoolObject* pool = playerCore()->playerGlobalPool();
    if (!pool)
        return nullptr;
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        Traits* ctraits = pool->classTraitsAt(i);
        Traits* itraits = ctraits ? ctraits->itraits() : nullptr;
        if (itraits && itraits->name() && itraits->ns() && itraits->name()->equalsLatin1(name)
            && itraits->ns()->getURI() && itraits->ns()->getURI()->equalsLatin1(uri)) {
            *cid = i;
            return ctraits;
        }
    }
    return nullptr;
}

Traits* PlayerToplevel::resolvePlayerClassTraits(const char* uri, const char* name)
{
    uint32_t cid = 0;
    return findClassTraits(uri, name, &cid) ? getPlayerClassTraits(cid) : nullptr;
}

ClassClosure* PlayerToplevel::resolvePlayerClass(const char* uri, const char* name)
{
    uint32_t cid = 0;
    return findClassTraits(uri, name, &cid) ? getPlayerClass(cid) : nullptr;
}

ClassClosure* PlayerToplevel::resolvePlayerClass(Toplevel* toplevel, const char* uri, const char* name)
{
    auto* player = dynamic_cast<PlayerToplevel*>(toplevel);
    return player ? player->resolvePlayerClass(uri, name) : nullptr;
}

bool PlayerToplevel::isInstanceOfPlayerClass(Atom value, const char* uri, const char* name)
{
    Traits* itraits = resolvePlayerClassTraits(uri, name);
    return itraits && AvmCore::istype(value, itraits);
}

// --- Instance tests and checked casts ---

bool PlayerToplevel::isArray(Atom value)
{
    ClassClosure* array = arrayClass();
    return array && AvmCore::istype(value, array->ivtable()->traits());
}

ArrayObject* PlayerToplevel::asArray(Atom value)
{
    return isArray(value) ? atomPtr<ArrayObject>(value) : nullptr;
}

void PlayerToplevel::throwWrongType(const char* typeName)
{
    ErrorClass::throwError(argumentErrorClass(), errors::kParameterWrongType, core()->newStringLatin1("0"),
                           core()->newStringLatin1(typeName));
}

void PlayerToplevel::pointToIntegers(Atom point, int32_t& x, int32_t& y)
{
    if (!isPoint(point))
        throwWrongType("Point");
    x = AvmCore::toInt32(getPublicProperty(point, core()->internConstantString("x")));
    y = AvmCore::toInt32(getPublicProperty(point, core()->internConstantString("y")));
}

ScriptObject* PlayerToplevel::toDisplayObject(Atom value)
{
    if (!isDisplayObject(value))
        throwWrongType("DisplayObject");
    return atomPtr<ScriptObject>(value);
}

// --- The code that runs now ---

vello::SecurityContext* PlayerToplevel::getCurrentSecurityContext()
{
    PlayerCodeContext* context = playerCore()->callingCodeContext();
    if (!context)
        ErrorClass::throwError(securityErrorClass(), errors::kNoSecurityContext);
    return context->securityContext();
}

vello::ScriptPlayer* PlayerToplevel::getCurrentScriptPlayer()
{
    PlayerCodeContext* context = playerCore()->callingCodeContext();
    if (!context)
        ErrorClass::throwError(securityErrorClass(), errors::kNoSecurityContext);
    return context->player();
}

DomainEnv* PlayerToplevel::getCurrentDomainEnv()
{
    PlayerCodeContext* context = playerCore()->callingCodeContext();
    if (!context)
        ErrorClass::throwError(securityErrorClass(), errors::kNoSecurityContext);
    return context->domainEnv();
}

bool PlayerToplevel::isCallerTrusted()
{
    // Local-trusted, the runtime's own and the application sandbox.
    const vello::SecurityContext* context = getCurrentSecurityContext();
    const int type = context ? context->getSandboxType() : -1;
    return type == 3 || type == 4 || type == 5;
}

PoolObject* PlayerToplevel::getPlayerPool()
{
    if (!m_playerPool)
        m_playerPool = playerCore()->playerGlobalPool();
    return m_playerPool;
}

vello::ScriptPlayer* PlayerToplevel::getOwnerScriptPlayer() const
{
    const Gelmo::GCWeakRef* ref = m_ownerMovie.value();
    return ref ? static_cast<vello::ScriptPlayer*>(ref->get()) : nullptr;
}

void PlayerToplevel::setOwnerScriptPlayer(vello::ScriptPlayer* movie)
{
    Gelmo::GC* gc = core()->gc();
    m_ownerMovie.set(gc, this, movie ? gc->weakRefFor(movie) : nullptr);
}

void PlayerToplevel::setImeObject(ScriptObject* ime)
{
    m_imeObject.set(core()->gc(), this, ime);
}

// --- Construction and calls ---

bool PlayerToplevel::convertSignature(const char* signature, va_list values, Atom* argv, size_t& count)
{
    Gelmo::GC* gc = core()->gc();
    count = std::strlen(signature);
    TARMO_ASSERT(count <= kMaxSignatureLength);
    for (size_t i = 0; i < count; ++i) {
        Atom& arg = argv[i + 1];
        switch (signature[i]) {
        case 'S':
            arg = stringAtom(va_arg(values, String*));
            break;
        case 'a':
            arg = va_arg(values, Atom);
            break;
        case 'b':
            arg = booleanAtom(va_arg(values, int) != 0);
            break;
        case 'i':
            arg = intToAtom(gc, va_arg(values, int32_t));
            break;
        case 'u':
            arg = uintToAtom(gc, va_arg(values, uint32_t));
            break;
        case 'n':
            arg = core()->doubleToAtom(va_arg(values, double));
            break;
        case 'o': {
            ScriptObject* object = va_arg(values, ScriptObject*);
            arg = object ? object->atom() : nullObjectAtom;
            break;
        }
        case 's': {
            const char* text = va_arg(values, const char*);
            arg = stringAtom(text ? core()->newStringUTF8(text) : nullptr);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

ScriptObject* PlayerToplevel::constructObject(ClassClosure* cls, const char* signature, ...)
{
    va_list values;
    va_start(values, signature);
    ScriptObject* object = nullptr;
    try {
        object = constructObjectV(cls, signature, values);
    } catch (...) {
        va_end(values);
        throw;
    }
    va_end(values);
    return object;
}

ScriptObject* PlayerToplevel::constructObjectV(ClassClosure* cls, const char* signature, va_list values)
{
    // The receiver's place first, then the arguments.
    Atom argv[kMaxSignatureLength + 1];
    argv[0] = nullObjectAtom;
    size_t count = 0;
    if (!convertSignature(signature, values, argv, count))
        return nullptr;
    if (!cls)
        ErrorClass::throwError(typeErrorClass(), errors::kNotAConstructor);
    const Atom result = cls->construct(int32_t(count), argv);
    return isObject(result) ? atomPtr<ScriptObject>(result) : nullptr;
}

Atom PlayerToplevel::callPublicMethod(Atom object, String* name, const char* signature, ...)
{
    if (!isObject(object))
        return nullObjectAtom;
    ScriptObject* receiver = atomPtr<ScriptObject>(object);
    const Multiname multiname(core()->findPublicNamespace(), core()->internString(name));
    const Binding binding = getBinding(receiver->traits(), &multiname);
    if (!isMethodBinding(binding))
        return nullObjectAtom;
    Atom argv[kMaxSignatureLength + 1];
    argv[0] = object;
    size_t count = 0;
    va_list values;
    va_start(values, signature);
    const bool converted = convertSignature(signature, values, argv, count);
    va_end(values);
    if (!converted)
        return nullObjectAtom;
    return receiver->vtable()->methodEnv(bindingIndex(binding))->invokeAtoms(int32_t(count), argv);
}

Atom PlayerToplevel::getPublicProperty(Atom object, String* name)
{
    const Multiname multiname(core()->findPublicNamespace(), core()->internString(name));
    return getProperty(object, &multiname, vtableOfAtom(this, object));
}

// --- Argument checks and conversions ---

void PlayerToplevel::throwTooFewArguments(int32_t got, int32_t expected)
{
    AvmCore* core = this->core();
    ErrorClass::throwError(argumentErrorClass(), errors::kTooFewArguments, core->doubleToString(got),
                           core->doubleToString(expected));
}

void PlayerToplevel::throwNegativeParameter(double value, const char* name)
{
    ErrorClass::throwError(rangeErrorClass(), errors::kParameterNegative, core()->newStringUTF8OrEmpty(name),
                           core()->doubleToString(value));
}

int32_t PlayerToplevel::enumValueFromString(const EnumEntry* table, const char* name, String* text)
{
    checkNull(text, name);
    for (const EnumEntry* entry = table; entry->text; ++entry) {
        if (text->equalsLatin1(entry->text))
            return entry->value;
    }
    throwArgumentErrorWithName(errors::kInvalidEnumValue, name);
}

String* PlayerToplevel::enumStringFromValue(const EnumEntry* table, const char* name, int32_t value)
{
    for (const EnumEntry* entry = table; entry->text; ++entry) {
        if (entry->value == value)
            return core()->newStringLatin1(entry->text);
    }
    throwArgumentErrorWithName(errors::kInvalidEnumValue, name);
}

int32_t PlayerToplevel::blendModeFromString(String* text)
{
    // The core's names are interned, so the interned text is one of them or none.
    String* interned = text ? core()->internString(text) : nullptr;
    for (int32_t mode = 0; interned && mode < kBlendModeCount; ++mode) {
        if (playerCore()->playerString(kFirstBlendModeString + size_t(mode)) == interned)
            return mode;
    }
    throwArgumentErrorWithName(errors::kInvalidEnumValue, "blendMode");
}

void PlayerToplevel::readNumberArray(Atom value, float* out, uint32_t count)
{
    ArrayObject* array = asArray(value);
    if (!array)
        throwWrongType("Array");
    const uint32_t length = array->getLength();
    for (uint32_t i = 0; i < count; ++i)
        out[i] = i < length ? float(AvmCore::toNumber(array->getUintProperty(i))) : 0.0f;
}

ScriptObject* PlayerToplevel::createPoint(double x, double y)
{
    return constructObject(getPlayerClass(playerglobal::cid::Point), "nn", x, y);
}

ScriptObject* PlayerToplevel::createRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return constructObject(getPlayerClass(playerglobal::cid::Rectangle), "iiii", x, y, width, height);
}

ScriptObject* PlayerToplevel::createMatrix(const render::MATRIX& matrix)
{
    return constructObject(getPlayerClass(playerglobal::cid::Matrix), "nnnnnn", render::matrixGetA(matrix),
                           render::matrixGetB(matrix), render::matrixGetC(matrix), render::matrixGetD(matrix),
                           double(matrix.tx) / 20, double(matrix.ty) / 20);
}

ScriptObject* PlayerToplevel::createColorTransform(const render::ColorTransform& record)
{
    constexpr double kMultiplierUnit = 256;
    return constructObject(getPlayerClass(playerglobal::cid::ColorTransform), "nnnnnnnn",
                           record.redMultiplier / kMultiplierUnit, record.greenMultiplier / kMultiplierUnit,
                           record.blueMultiplier / kMultiplierUnit, record.alphaMultiplier / kMultiplierUnit,
                           double(record.redOffset), double(record.greenOffset), double(record.blueOffset),
                           double(record.alphaOffset));
}

void PlayerToplevel::rectangleToRect(Atom value, render::SRECT& out)
{
    const Atom rectangle = coerce(value, getPlayerClassTraits(playerglobal::cid::Rectangle));
    auto edge = [&](const char* name) {
        return AvmCore::toNumber(getPublicProperty(rectangle, core()->internConstantString(name)));
    };
    const double x = edge("x");
    const double y = edge("y");
    const double width = edge("width");
    const double height = edge("height");
    // The default rounding mode rounds to the nearest, ties to even; an edge that is no
    // integer in range (NaN, infinite, huge) converts as ToInt32 does.
    auto integer = [](double v) { return AvmCore::doubleToInt32(std::nearbyint(v)); };
    out.xmin = integer(x);
    out.xmax = integer(x + width);
    out.ymin = integer(y);
    out.ymax = integer(y + height);
}

String* PlayerToplevel::xmlAwareToString(Atom value)
{
    if (isObject(value)) {
        ScriptObject* object = atomPtr<ScriptObject>(value);
        if (auto* xml = dynamic_cast<XMLObject*>(object))
            return xml->toXMLString();
        if (auto* list = dynamic_cast<XMLListObject*>(object))
            return list->toXMLString();
    }
    return core()->atomToString(value);
}

namespace {

std::string utf8OrNull(AvmCore* core, String* value)
{
    const Utf8StringHolder held(value ? value : core->internConstantString("null"));
    return std::string(held.c_str(), size_t(held.length()));
}

} // namespace

vello::MultiByteMode PlayerToplevel::multiByteMode() const
{
    vello::Script3Host* const player = playerCore()->player();
    if (!player)
        return {};
    return {player->version().currentSwfVersion(), player->intakeHost()->useCodePage};
}

String* PlayerToplevel::escapeMultiByte(String* value)
{
    const std::string escaped = vello::escapeMultiByte(utf8OrNull(core(), value), multiByteMode());
    return core()->newStringLatin1(escaped.c_str(), int32_t(escaped.size()));
}

String* PlayerToplevel::unescapeMultiByte(String* value)
{
    const std::string text = vello::unescapeMultiByte(utf8OrNull(core(), value), multiByteMode());
    return core()->newStringUTF8(text.c_str(), int32_t(text.size()));
}

} // namespace ovrik
