// Names resolved to classes at run time: the aliases typed objects travel under in AMF
// data, and definitions found by qualified name in an application domain.
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/abc/Domain.h"
#include "vm/abc/DomainManager.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/ScriptInit.h"
#include "vm/exec/glue/AotLateBound.h"

#include "platform/Assert.h"

#include <vector>

namespace ovrik {

namespace {

// An owner of a registration, or an alias's table of owners, as a key or value of a
// table: its address, tagged as an untyped pointer so that no count is taken. The
// tables' pairs are scanned, so the address keeps what it names alive.
Atom addressAtom(const void* address)
{
    const auto bits = reinterpret_cast<uintptr_t>(address);
    TARMO_ASSERT((bits & kAtomTagMask) == 0);
    return Atom(bits) | kIntptrType;
}

template <class T>
T* addressOf(Atom atom)
{
    return atomKind(atom) == kIntptrType ? reinterpret_cast<T*>(atomPtrBits(atom)) : nullptr;
}

// A class's instance type as a key of the class-to-alias table, which holds it weakly.
Atom typeKey(const Traits* itraits)
{
    return reinterpret_cast<Atom>(itraits) | kObjectType;
}

bool isClassObject(Toplevel* toplevel, Atom value)
{
    ClassClosure* classClass = toplevel->classClass();
    return classClass && AvmCore::istype(value, classClass->ivtable()->traits());
}

Traits* instanceTypeOf(const ClassClosure* cls)
{
    Traits* ctraits = cls ? cls->traits() : nullptr;
    return ctraits ? ctraits->itraits() : nullptr;
}

// The domain's lookup of the script that defines a parsed name: the chain of the
// environment's own domain, root first, whatever pool asks.
class DomainScriptLookup final : public ScriptLookup {
public:
    DomainScriptLookup(const DomainManager& manager, const Domain* domain)
        : m_manager(manager)
        , m_domain(domain)
    {
    }

    MethodInfo* findScriptFor(AbcEnv*, const Multiname& name) override
    {
        MethodInfo* found = nullptr;
        for (uint32_t i = 0; i < name.namespaceCount(); ++i) {
            MethodInfo* init = m_manager.lookupScriptName(m_domain, name.getName(), name.namespaceAt(i));
            if (!init)
                continue;
            if (found && init != found)
                return ambiguous<MethodInfo>();
            found = init;
        }
        return found;
    }

private:
    const DomainManager& m_manager;
    const Domain* m_domain;
};

// Where "Vector.<" begins a Vector name: a name of at least 10 units ending in '>';
// -1 for any other name.
constexpr char kVectorOpening[] = "Vector.<";
constexpr int32_t kVectorOpeningLength = 8;
// The outer part of a prefixed Vector name ends with the word "Vector".
constexpr int32_t kVectorWordLength = 6;
constexpr int32_t kShortestVectorName = 10;

int32_t vectorNameStart(const String* name)
{
    const int32_t length = name->length();
    if (length < kShortestVectorName || name->charCodeAt(length - 1) != '>')
        return -1;
    return name->indexOfLatin1(kVectorOpening);
}

// The last position of the Latin-1 `pattern` in `name`, or -1.
int32_t lastPositionOf(const String* name, const char* pattern, int32_t patternLength)
{
    for (int32_t at = name->length() - patternLength; at >= 0; --at) {
        if (name->matchesLatin1(pattern, patternLength, at))
            return at;
    }
    return -1;
}

} // namespace

// --- Class aliases ---

WeakValueHashtable* PlayerToplevel::aliasOwners(String* alias, bool create)
{
    // The table is keyed by the interned String: one key per text.
    alias = core()->internString(alias);
    HeapHashtable* aliases = m_aliases.value();
    if (auto* owners = addressOf<WeakValueHashtable>(aliases->get(stringAtom(alias))))
        return owners;
    if (!create)
        return nullptr;
    WeakValueHashtable* owners = WeakValueHashtable::create(core()->gc(), kFirstAliasCapacity);
    aliases->add(stringAtom(alias), addressAtom(owners));
    return owners;
}

Atom PlayerToplevel::lookupClassAlias(String* alias, bool currentDomainOnly)
{
    WeakValueHashtable* owners = aliasOwners(alias, false);
    if (!owners)
        return undefinedAtom;
    const PlayerCodeContext* context = playerCore()->callingCodeContext();
    DomainEnv* domainEnv = context ? context->domainEnv() : nullptr;
    if (currentDomainOnly)
        return domainEnv ? owners->get(addressAtom(domainEnv)) : undefinedAtom;
    // The running code's domain, then its bases up to the root.
    for (uint32_t i = 0; domainEnv && i < domainEnv->baseCount(); ++i) {
        const Atom cls = owners->get(addressAtom(domainEnv->baseAt(i)));
        if (!isUndefined(cls))
            return cls;
    }
    return owners->get(addressAtom(this));
}

void PlayerToplevel::registerAliasForKey(String* alias, const void* owner, ClassClosure* cls)
{
    aliasOwners(alias, true)->add(addressAtom(owner), cls->atom());
}

ClassClosure* PlayerToplevel::getClassForAlias(String* alias)
{
    const Atom cls = lookupClassAlias(alias, false);
    return isObject(cls) ? atomPtr<ClassClosure>(cls) : objectClass();
}

String* PlayerToplevel::aliasOfTraits(Traits* itraits)
{
    const Atom alias = itraits ? m_classToAlias.value()->get(typeKey(itraits)) : undefinedAtom;
    return isString(alias) ? atomPtr<String>(alias) : core()->constants().empty;
}

String* PlayerToplevel::checkedAlias(String* alias)
{
    checkNull(alias, "aliasName");
    String* interned = core()->internString(alias);
    if (interned->isEmpty())
        throwArgumentErrorWithName(errors::kParameterEmptyString, "aliasName");
    return interned;
}

void PlayerToplevel::registerClassAlias(String* alias, ClassClosure* cls)
{
    checkNull(cls, "classObject");
    alias = checkedAlias(alias);
    // The class this domain registered before writes under the alias no more.
    const Atom previous = lookupClassAlias(alias, true);
    if (isObject(previous)) {
        if (Traits* itraits = instanceTypeOf(atomPtr<ClassClosure>(previous)))
            m_classToAlias.value()->remove(typeKey(itraits));
    }
    registerAliasForKey(alias, getCurrentDomainEnv(), cls);
    if (Traits* itraits = instanceTypeOf(cls))
        m_classToAlias.value()->add(typeKey(itraits), stringAtom(alias));
    registerAliasForKey(alias, this, cls);
}

ClassClosure* PlayerToplevel::getClassByAlias(String* alias)
{
    alias = checkedAlias(alias);
    const Atom cls = lookupClassAlias(alias, false);
    if (isClassObject(this, cls))
        return atomPtr<ClassClosure>(cls);
    const Multiname name(core()->findPublicNamespace(), alias);
    throwReferenceErrorWithName(errors::kClassNotFound, &name);
}

String* PlayerToplevel::getAliasName(Atom value)
{
    if (isUndefined(value))
        throwTypeError(errors::kUndefinedTerm);
    if (isNullOrUndefined(value))
        return nullptr;
    Traits* traits = traitsOfAtom(value);
    WeakKeyHashtable* table = m_classToAlias.value();
    Atom alias = traits ? table->get(typeKey(traits)) : undefinedAtom;
    // A class finds the alias of its instances.
    if (!isString(alias) && traits && traits->itraits())
        alias = table->get(typeKey(traits->itraits()));
    return isString(alias) ? atomPtr<String>(alias) : nullptr;
}

void PlayerToplevel::removeAliasesOf(vello::ScriptPlayer* movie)
{
    auto boundToMovie = [&](Atom cls, Traits*& itraits) {
        itraits = isObject(cls) ? instanceTypeOf(atomPtr<ClassClosure>(cls)) : nullptr;
        const vello::SCharacter* character = itraits ? findCharacterDefinition(itraits, kAnyKind) : nullptr;
        return character && character->movie == static_cast<vello::DisplayMovie*>(movie);
    };
    HeapHashtable* const aliases = m_aliases.value();
    std::vector<Atom> owners;
    for (int32_t i = aliases->next(0); i > 0; i = aliases->next(i)) {
        auto* const table = addressOf<WeakValueHashtable>(aliases->valueAt(i));
        if (!table)
            continue;
        // The pairs go once the walk over the table is done.
        owners.clear();
        for (int32_t j = table->next(0); j > 0; j = table->next(j))
            owners.push_back(table->keyAt(j));
        for (const Atom owner : owners) {
            Traits* itraits = nullptr;
            if (!boundToMovie(table->get(owner), itraits))
                continue;
            table->remove(owner);
            m_classToAlias.value()->remove(typeKey(itraits));
        }
    }
}

// --- Definitions by name ---

void PlayerToplevel::parseQualifiedName(String* name, Multiname& out)
{
    AvmCore* core = this->core();
    Namespace* callerPublic = core->findPublicNamespace();
    int32_t split = lastPositionOf(name, "::", 2);
    int32_t skip = 2;
    if (split < 0) {
        split = lastPositionOf(name, ".", 1);
        skip = 1;
    }
    if (split < 0) {
        out = Multiname(callerPublic, core->internString(name), true);
        return;
    }
    String* uri = core->internString(name->_substring(core, 0, split));
    String* local = core->internString(name->_substring(core, split + skip, name->length()));
    Namespace* package = core->internNamespace(core->newNamespace(uri, NamespaceKind::Public, callerPublic->getApiMask()));
    out = Multiname(package, local, true);
}

ScriptEnv* PlayerToplevel::findDefinitionScript(DomainEnv* domainEnv, const Multiname& name)
{
    const DomainManager* manager = core()->domainMgr();
    if (!domainEnv || !manager)
        return nullptr;
    DomainScriptLookup lookup(*manager, domainEnv->domain());
    return domainEnv->findScriptEnv(lookup, nullptr, name);
}

ScriptObject* PlayerToplevel::lookupDefinitionScript(DomainEnv* domainEnv, const Multiname& name)
{
    if (!domainEnv)
        return nullptr;
    ScriptEnv* script = findDefinitionScript(domainEnv, name);
    if (isAmbiguous(script))
        throwReferenceErrorWithName(errors::kAmbiguousBinding, &name);
    if (!script)
        throwReferenceErrorWithName(errors::kUndefinedVariable, &name);
    return runScriptOnce(script);
}

Atom PlayerToplevel::resolveDefinitionByName(DomainEnv* domainEnv, String* name)
{
    if (!name)
        throwArgumentErrorWithName(errors::kNullArgumentError, "name");
    AvmCore* core = this->core();
    if (const int32_t opening = vectorNameStart(name); opening >= 0) {
        const Atom outer = opening == 0
                               ? builtinClass(BuiltinClassId::Vector)->atom()
                               : resolveDefinitionByName(domainEnv, name->_substring(core, 0, opening + kVectorWordLength));
        const Atom element = resolveDefinitionByName(
            domainEnv, name->_substring(core, opening + kVectorOpeningLength, name->length() - 1));
        return aotApplyTypeAtom(this, outer, element);
    }
    Multiname parsed;
    parseQualifiedName(name, parsed);
    ScriptObject* global = lookupDefinitionScript(domainEnv, parsed);
    if (!global)
        throwReferenceErrorWithName(errors::kDefinitionNotFound, &parsed);
    return getProperty(global->atom(), &parsed, global->vtable());
}

Atom PlayerToplevel::resolveDefinitionInCallerDomain(String* name)
{
    const PlayerCodeContext* context = playerCore()->callingCodeContext();
    if (!context)
        return nullObjectAtom;
    return resolveDefinitionByName(context->domainEnv(), name);
}

ClassClosure* PlayerToplevel::getClassByName(DomainEnv* domainEnv, String* name)
{
    const Atom definition = resolveDefinitionByName(domainEnv, name);
    if (isClassObject(this, definition))
        return atomPtr<ClassClosure>(definition);
    Multiname parsed;
    parseQualifiedName(name, parsed);
    throwReferenceErrorWithName(errors::kClassNotFound, &parsed);
}

ClassClosure* PlayerToplevel::getClassByNameInCaller(String* name)
{
    return getClassByName(getCurrentDomainEnv(), name);
}

bool PlayerToplevel::definitionExists(DomainEnv* domainEnv, String* name)
{
    if (!name)
        throwArgumentErrorWithName(errors::kNullArgumentError, "name");
    AvmCore* core = this->core();
    if (const int32_t opening = vectorNameStart(name); opening >= 0) {
        if (opening > 0 && !definitionExists(domainEnv, name->_substring(core, 0, opening + kVectorWordLength)))
            return false;
        return definitionExists(domainEnv,
                                name->_substring(core, opening + kVectorOpeningLength, name->length() - 1));
    }
    Multiname parsed;
    parseQualifiedName(name, parsed);
    return lookupDefinitionScript(domainEnv, parsed) != nullptr;
}

bool PlayerToplevel::hasDefinitionByName(DomainEnv* domainEnv, String* name)
{
    TryFrame frame(core());
    try {
        const bool exists = definitionExists(domainEnv, name);
        frame.leave();
        return exists;
    } catch (const ScriptException&) {
        static_cast<void>(frame.restoreForCatch());
        return false;
    }
}

} // namespace ovrik
