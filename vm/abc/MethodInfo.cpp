#include "vm/abc/MethodInfo.h"

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/StringTable.h"

#include "vm/abc/RecordText.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace ovrik {
namespace {

// The names the internal Vector types print under in method names.
std::string internalVectorName(const std::string& printed)
{
    static constexpr std::pair<const char*, const char*> kNames[] = {
        {"Vector.<Number>", "Vector$double"},
        {"Vector.<int>", "Vector$int"},
        {"Vector.<uint>", "Vector$uint"},
        {"Vector.<*>", "Vector$object"},
    };
    for (const auto& [shown, internal] : kNames) {
        if (printed == shown)
            return internal;
    }
    return printed;
}

} // namespace

MethodSignature* MethodSignature::create(Gelmo::GC* gc, uint32_t paramCount, uint32_t defaultRoom)
{
    const size_t words = size_t(paramCount) + 1 + defaultRoom;
    void* memory = gc->allocExtra(sizeof(MethodSignature), words * sizeof(void*),
                                  Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers);
    return ::new (memory) MethodSignature(paramCount, defaultRoom);
}

MethodInfo::MethodInfo(PoolObject* pool, const uint8_t* infoPosition, int32_t methodId, uint32_t flags)
    : m_signature(pool->core().gc->emptyWeakRef())
    , m_pool(pool)
    , m_infoPosition(infoPosition)
    , m_methodId(methodId)
    , m_flags(flags)
{
}

Traits* MethodInfo::declaringTraits() const
{
    // A function expression's declarer is its scope chain, tagged; its type is read by
    // the scope code, which binds such methods.
    if (m_declarer & 1)
        return nullptr;
    return reinterpret_cast<Traits*>(m_declarer);
}

// --- Signature ---------------------------------------------------------------------

MethodSignature* MethodInfo::buildSignature(VerifyErrorThrower* thrower)
{
    AbcReadContext& core = m_pool->core();
    AbcTypeSystem* types = core.types;
    auto builtinOf = [&](const Traits* t) { return t && types ? types->builtinTypeOf(t) : builtin_type::kAny; };
    MethodSignature* sig = nullptr;

    if (!m_infoPosition) {
        // A synthesised initialiser: no parameters, no body of its own.
        sig = MethodSignature::create(core.gc, 0, 0);
        sig->m_returnType = types ? types->builtinType(builtin_type::kVoid) : nullptr;
        sig->m_maxStack = 2;
        sig->m_localCount = 1;
        sig->types()[0] = declaringTraits();
        sig->m_argAreaSize = 4;
    } else {
        const uint8_t* p = m_infoPosition;
        const uint8_t* const end = m_pool->blockEnd();
        const uint32_t paramCount = checkedU30(p, end);
        sig = MethodSignature::create(core.gc, paramCount, hasFlag(method_flag::kHasOptional) ? paramCount : 0);
        sig->m_returnType = m_pool->traitsForTypeIndex(checkedU30(p, end), thrower, true);

        Traits* receiver = hasFlag(method_flag::kBoundToTraits) ? declaringTraits()
                                                                  : (types ? types->builtinType(builtin_type::kObject) : nullptr);
        sig->types()[0] = receiver;
        uint32_t argArea = builtinOf(receiver) == builtin_type::kNumber ? 8 : 4;
        uint32_t untyped = 0;
        for (uint32_t i = 1; i <= paramCount; ++i) {
            Traits* type = m_pool->traitsForTypeIndex(checkedU30(p, end), thrower, false);
            sig->types()[i] = type;
            argArea += builtinOf(type) == builtin_type::kNumber ? 8 : 4;
            untyped += type == nullptr;
        }
        sig->m_argAreaSize = argArea;
        checkedU30(p, end); // name
        if (untyped == paramCount)
            setFlags(method_flag::kAllParamsUntyped);

        // A function expression with nothing typed may be called with fewer or more
        // arguments than it declares.
        if (thrower && hasFlag(method_flag::kFunctionExpression)) {
            if (paramCount == 0) {
                setFlags(method_flag::kIgnoreRest);
            } else if (!hasFlag(method_flag::kHasOptional) && !sig->m_returnType && untyped == paramCount) {
                setFlags(method_flag::kHasOptional | method_flag::kIgnoreRest | method_flag::kAllParamsOptional);
                MethodSignature* roomy = MethodSignature::create(core.gc, paramCount, paramCount);
                std::memcpy(static_cast<void*>(roomy), sig, sizeof(MethodSignature) + (paramCount + 1) * sizeof(void*));
                roomy->m_defaultRoom = paramCount;
                sig = roomy;
            }
        }

        if (hasFlag(method_flag::kAllParamsOptional)) {
            std::fill_n(sig->defaults(), paramCount, undefinedAtom);
            sig->m_optionalCount = paramCount;
        } else if (hasFlag(method_flag::kHasOptional)) {
            ++p; // the flag byte
            const uint32_t optionCount = checkedU30(p, end);
            TARMO_ASSERT(optionCount >= 1 && optionCount <= paramCount);
            for (uint32_t j = 0; j < optionCount; ++j) {
                const uint32_t valueIndex = checkedU30(p, end);
                TARMO_ASSERT(p < end);
                const uint8_t kind = *p++;
                sig->defaults()[j] = m_pool->defaultValueAtom(thrower, valueIndex, kind,
                                                              sig->types()[paramCount - optionCount + 1 + j]);
            }
            sig->m_optionalCount = optionCount;
        }

        if (!isNative() && bodyPosition()) {
            const uint8_t* b = bodyPosition();
            const uint8_t* const figuresEnd = bodyEnd();
            sig->m_maxStack = checkedU30(b, figuresEnd);
            sig->m_localCount = checkedU30(b, figuresEnd);
            const uint32_t initScope = checkedU30(b, figuresEnd);
            const uint32_t maxScope = checkedU30(b, figuresEnd);
            checkedU30(b, figuresEnd); // code length
            sig->m_scopeDepth = int64_t(maxScope) - int64_t(initScope);
            sig->m_codeStart = b;
        }
    }

    sig->m_native = isNative();
    sig->m_acceptsExtraArgs = hasFlag(method_flag::kNeedRest | method_flag::kNeedArguments | method_flag::kIgnoreRest);
    m_signature = core.gc->weakRefFor(sig);
    return sig;
}

MethodSignature* MethodInfo::signature()
{
    if (auto* sig = static_cast<MethodSignature*>(m_signature->get()))
        return sig;
    return buildSignature(nullptr);
}

void MethodInfo::resolveTypes(VerifyErrorThrower* thrower)
{
    if (hasFlag(method_flag::kTypesResolved))
        return;
    MethodSignature* sig = buildSignature(thrower);
    // The frame is addressed with 32-bit offsets: a frame past that range is as corrupt
    // as a negative one.
    const int64_t frameLimit = std::numeric_limits<int32_t>::max();
    if (!isNative() && (sig->frameSize() < 0 || sig->scopeDepth() < 0 || sig->frameSize() > frameLimit)) {
        if (thrower)
            thrower->throwVerifyError(errors::kCorruptABC);
        return;
    }
    AbcTypeSystem* types = m_pool->core().types;
    if (sig->receiverType() && types && types->kindOf(sig->receiverType()) == traits_kind::kInterface)
        clearFlags(method_flag::kNoImplementation);
    setFlags(method_flag::kTypesResolved);
    if (MethodBinder* binder = m_pool->core().binder)
        binder->signatureResolved(*this, *sig);
}

// --- Binding -----------------------------------------------------------------------

bool MethodInfo::bindToTraits(Traits* declaringType)
{
    setState(method_state::kBound);
    if (m_declarer != 0) {
        AbcReadContext& core = m_pool->core();
        if (core.console && (m_pool->verboseFlags() & kVerboseParse)) {
            StringOutputStream name;
            formatName(name);
            core.console->writeCString("WARNING: method ");
            core.console->writeBytes(name.c_str(), name.length());
            core.console->writeCString(" was already bound to ");
            const Traits* existing = declaringTraits();
            if (existing && core.types)
                core.console->writeString(core.types->printableNameOf(existing));
            else
                core.console->writeCString("*");
            core.console->writeCString("\n");
        }
        return false;
    }
    m_declarer = reinterpret_cast<uintptr_t>(declaringType);
    setFlags(method_flag::kBoundToTraits);
    return true;
}

void MethodInfo::bindAsFunctionExpression(ScopeTypeChain* scope, VerifyErrorThrower* thrower)
{
    TARMO_ASSERT(scope);
    if (isBound())
        thrower->throwVerifyError(errors::kCorruptABC);
    setState(method_state::kBound);
    m_declarer = reinterpret_cast<uintptr_t>(scope) | 1;
    setFlags(method_flag::kFunctionExpression);
    resolveTypes(thrower);
}

// --- Names -------------------------------------------------------------------------

String* MethodInfo::buildName(const Traits* declaringType)
{
    AbcReadContext& core = m_pool->core();
    String* own = nullptr;
    if (core.keepMethodNames && m_methodId >= 0) {
        own = m_pool->methodNameAt(uint32_t(m_methodId));
        if (own && own->isEmpty())
            own = core.strings->internConstantString("<anonymous>");
    }

    if (declaringType && core.types) {
        AbcTypeSystem& types = *core.types;
        std::string name = utf8Of(types.printableNameOf(declaringType));
        if (core.internalVectorNames)
            name = internalVectorName(name);
        if (types.initialiserOf(declaringType) == this) {
            const uint8_t kind = types.kindOf(declaringType);
            if (kind == traits_kind::kClass)
                name += "cinit";
            else if (kind == traits_kind::kScript)
                name += "$init";
        } else if (own) {
            name += hasFlag(method_flag::kGetter) ? "/get " : hasFlag(method_flag::kSetter) ? "/set " : "/";
            name += utf8Of(own);
        }
        return core.strings->newStringUTF8(name.data(), int32_t(name.size()));
    }
    if (own)
        return own;
    const std::string numbered = "MethodInfo-" + std::to_string(m_methodId);
    return core.strings->newStringLatin1(numbered.c_str(), int32_t(numbered.size()));
}

String* MethodInfo::getName()
{
    if (m_name)
        return m_name;
    return buildName(declaringTraits());
}

void MethodInfo::formatName(OutputStream& out)
{
    const std::string name = utf8Of(getName());
    if (name.empty()) {
        out.write("?()");
        return;
    }
    out.write(name.data(), name.size());
    out.write("()");
}

} // namespace ovrik
