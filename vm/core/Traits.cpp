#include "vm/core/Traits.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Multiname.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/SlotLayout.h"
#include "vm/core/String.h"

#include "memory/GCWeakRef.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace ovrik {
namespace {

// The secondary list of every type without a base and without interfaces. Never
// written: a type that needs a list of its own makes one.
Traits* const kNoSupertypes[1] = {nullptr};

uint32_t listLength(Traits* const* list)
{
    uint32_t n = 0;
    while (list[n])
        ++n;
    return n;
}

} // namespace

// --- Creation ----------------------------------------------------------------------

Traits* Traits::create(AvmCore* core, PoolObject* pool, Traits* base, uint16_t sizeofInstance,
                       uint16_t offsetOfSlots, const uint8_t* traitsPos, TraitsKind kind)
{
    Gelmo::GC* gc = core->gc();
    auto* t = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) Traits();
    t->m_core = core;
    t->m_base = base;
    t->m_pool = pool;
    t->m_traitsPos = traitsPos;
    t->m_sizeofInstance = sizeofInstance;
    t->m_slotOffset = offsetOfSlots;
    t->m_kind = kind;
    t->m_bindingsRef = gc->emptyWeakRef();
    t->m_metadataRef = gc->emptyWeakRef();
    t->setUpPrimarySupertypes();
    return t;
}

// --- Supertypes --------------------------------------------------------------------

void Traits::setUpPrimarySupertypes()
{
    if (!m_base) {
        // Interfaces are never in a primary array: a type may have any number of them.
        if (m_kind != TraitsKind::Interface) {
            m_primaryPosition = 0;
            m_primarySupertypes[0] = this;
        }
        return;
    }
    std::memcpy(m_primarySupertypes, m_base->m_primarySupertypes, sizeof m_primarySupertypes);
    if (m_base->m_primaryPosition == kNotPrimary || m_base->m_primaryPosition == kPrimaryDepths - 1)
        return;
    m_primaryPosition = uint8_t(m_base->m_primaryPosition + 1);
    m_primarySupertypes[m_primaryPosition] = this;
}

Traits** Traits::allocateSupertypeList(Gelmo::GC* gc, uint32_t count)
{
    // The entries are kept alive by the types and pools that name them, so the list is
    // memory the collector does not scan.
    return static_cast<Traits**>(gc->alloc((size_t(count) + 1) * sizeof(Traits*), Gelmo::GCAllocFlags::Zero));
}

void Traits::setUpSecondarySupertypes(std::span<Traits* const> interfaces)
{
    Gelmo::GC* gc = m_core->gc();
    Traits* const* baseList = m_base ? m_base->m_secondarySupertypes : kNoSupertypes;
    const uint32_t baseCount = listLength(baseList);
    // A base that is in no primary array must be in the list of its subtypes.
    const bool addBase = m_base && m_base->m_primaryPosition == kNotPrimary && baseList[0] != m_base;

    if (!interfaces.empty()) {
        m_flags |= kTraitsHasInterfaces;
        const uint32_t count = baseCount + uint32_t(interfaces.size()) + (addBase ? 1 : 0);
        Traits** list = allocateSupertypeList(gc, count);
        std::copy(baseList, baseList + baseCount, list);
        std::copy(interfaces.begin(), interfaces.end(), list + baseCount);
        if (addBase)
            list[count - 1] = m_base;
        m_secondarySupertypes = list;
    } else if (addBase) {
        // The base's own list gains the base in front, for every later subtype too.
        Traits** list = allocateSupertypeList(gc, baseCount + 1);
        list[0] = m_base;
        std::copy(baseList, baseList + baseCount, list + 1);
        m_base->m_secondarySupertypes = list;
        m_secondarySupertypes = list;
    } else {
        m_secondarySupertypes = const_cast<Traits**>(baseList);
    }
}

bool Traits::isSecondarySubtypeOf(Traits* other)
{
    if (m_positiveCache == other)
        return true;
    if ((m_negativeCache ^ kHiddenBit) == reinterpret_cast<uintptr_t>(other))
        return false;
    if (this == other)
        return true;
    if (m_secondarySupertypes) {
        for (Traits* const* p = m_secondarySupertypes; *p; ++p) {
            if (*p == other) {
                Gelmo::GC::writeBarrierInfer(&m_positiveCache, other);
                return true;
            }
        }
    }
    m_negativeCache = reinterpret_cast<uintptr_t>(other) ^ kHiddenBit;
    return false;
}

// --- Printing ------------------------------------------------------------------------

const char* Traits::kindName(TraitsKind kind)
{
    switch (kind) {
    case TraitsKind::Instance: return "instance";
    case TraitsKind::Class: return "class";
    case TraitsKind::Script: return "script";
    case TraitsKind::Catch: return "catch";
    case TraitsKind::Activation: return "activation";
    case TraitsKind::Singleton: return "singleton";
    case TraitsKind::RunTime: return "rt";
    case TraitsKind::Interface: return "interface";
    }
    return "?";
}

void Traits::print(PrintWriter& out, bool shortForm) const
{
    if (m_name) {
        Multiname::formatQualified(out, m_ns, m_name, shortForm);
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "Traits@%" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    out.writeCString(text);
}

String* Traits::formatClassName()
{
    if (m_className)
        return m_className;
    StringBuffer text;
    print(text);
    std::string_view view = text.view();
    if (!view.empty() && view.back() == '$')
        view.remove_suffix(1);
    String* s = m_core->newStringUTF8(view.data(), int32_t(view.size()));
    // A counted reference: the String is reachable from nothing else.
    Gelmo::GC::writeBarrierRCInfer(&m_className, s);
    return s;
}

// --- Slots -------------------------------------------------------------------------

SlotStorage slotStorageOf(const Traits* type)
{
    if (!type)
        return SlotStorage::Atom;
    switch (type->builtinType()) {
    case BuiltinType::Object:
    case BuiltinType::Void:
        return SlotStorage::Atom;
    case BuiltinType::String: return SlotStorage::String;
    case BuiltinType::Namespace: return SlotStorage::Namespace;
    case BuiltinType::Int: return SlotStorage::Int;
    case BuiltinType::Uint: return SlotStorage::Uint;
    case BuiltinType::Boolean: return SlotStorage::Boolean;
    case BuiltinType::Number: return SlotStorage::Double;
    default: return SlotStorage::Object;
    }
}

uint32_t Traits::slotAreaStart(bool addsSlots) const
{
    if (!m_base || !addsSlots)
        return m_sizeofInstance;
    if (m_base->m_sizeofInstance != m_sizeofInstance)
        return m_slotOffset;
    // Right after the base's slots: where the base's property table starts (or, when
    // the table was aligned up, just before it). A subtype moves the table past its own
    // slots.
    TARMO_ASSERT(m_base->isResolved());
    return m_base->m_slotsEnd;
}

// --- Objects -------------------------------------------------------------------------

void Traits::clearInstanceSlots(ScriptObject* object) const
{
    auto* bytes = reinterpret_cast<uint8_t*>(object);
    if (m_countedSlots) {
        // A collection finalises a dead tree's objects together: a referent it did not
        // mark dies with this one, and releasing it would only touch its memory.
        Gelmo::GC* const gc = Gelmo::GC::getGC(object);
        for (const uint32_t* p = m_countedSlots; *p; ++p) {
            const uint32_t offset = *p >> 2;
            const auto storage = SlotStorage(*p & 3);
            Atom word = 0;
            std::memcpy(&word, bytes + offset, sizeof word);
            // Pointer slots hold their object untagged; an atom slot carries its tag.
            switch (storage) {
            case SlotStorage::String: word = word ? word | kStringType : 0; break;
            case SlotStorage::Namespace: word = word ? word | kNamespaceType : 0; break;
            case SlotStorage::Object: word = word ? word | kObjectType : 0; break;
            default: break;
            }
            releaseAtomInTeardown(gc, word);
        }
    }
    if (m_slotsEnd > m_sizeofInstance)
        std::memset(bytes + m_sizeofInstance, 0, m_slotsEnd - m_sizeofInstance);
}

} // namespace ovrik
