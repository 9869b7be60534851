#include "player/objects/ScriptAtom.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/core/VelloString.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "net/http/security/SecurityContext.h"

#include "memory/GC.h"
#include "memory/RCObject.h"

namespace vello {

namespace {

Gelmo::RCObject* countedAt(uintptr_t word)
{
    return reinterpret_cast<Gelmo::RCObject*>(word & ~ScriptAtom::kTagMask);
}

bool isCountedWord(uintptr_t word)
{
    const uintptr_t tag = word & ScriptAtom::kTagMask;
    return (tag == ScriptAtom::kObject || tag == ScriptAtom::kBox) && (word & ~ScriptAtom::kTagMask);
}

Gelmo::GC* collectorHolding(const void* address)
{
    return ObjectHost::collectorHolding(address);
}

} // namespace

void ScriptAtom::addReference(uintptr_t word)
{
    if (isCountedWord(word))
        Gelmo::RCObject::incrementRefOf(countedAt(word));
}

void ScriptAtom::dropReference(uintptr_t word)
{
    if (isCountedWord(word))
        Gelmo::RCObject::decrementRefOf(countedAt(word));
}

uintptr_t ScriptAtom::kind() const
{
    uintptr_t word = m_data;
    if ((word & kTagMask) == kBox && (word & ~kTagMask))
        word = reinterpret_cast<const ScriptBox*>(word & ~kTagMask)->m_value.m_data;
    if ((word & kTagMask) == kSpecial)
        return word & 31;
    return word & kTagMask;
}

void* ScriptAtom::untaggedPointer() const
{
    if (tag() == kBox && pointer())
        return static_cast<ScriptBox*>(pointer())->m_value.pointer();
    return pointer();
}

ScriptAtom ScriptAtom::boxedValue() const
{
    if (tag() == kBox && pointer())
        return ScriptAtom::fromWord(static_cast<ScriptBox*>(pointer())->m_second.m_data);
    return ScriptAtom();
}

ScriptAtom ScriptAtom::unboxed() const
{
    if (tag() == kBox && pointer())
        return static_cast<ScriptBox*>(pointer())->m_value;
    return *this;
}

void ScriptAtom::boxForVariable(ObjectHost& player, const ScriptAtom& name)
{
    Gelmo::GC* const gc = player.gc();
    auto* const box = new (gc) ScriptBox();
    box->m_second.assignWithBarrier(gc, box, name);
    box->m_value.assignWithBarrier(gc, box, *this);
    release();
    m_data = uintptr_t(box) | kBox;
    addReference(m_data);
}

void ScriptAtom::release()
{
    dropReference(m_data);
    m_data = kUndefined;
}

void ScriptAtom::setNull()
{
    release();
    m_data = kNull;
}

void ScriptAtom::copy(const ScriptAtom& source)
{
    if (this == &source)
        return;
    const uintptr_t word = source.m_data;
    release();
    m_data = word;
    addReference(word);
}

void ScriptAtom::assignBoolean(bool flag)
{
    release();
    setBoolean(flag);
}

void ScriptAtom::assignStringRep(StringRep16* text)
{
    release();
    setStringRep(text);
}

void ScriptAtom::setCString(ObjectHost& player, const char* text, int swfVersion)
{
    if (swfVersion <= 5 && !text)
        return;
    setStringRep(StringRep16::fromCString(player, text, swfVersion));
}

void ScriptAtom::assignCString(ObjectHost& player, const char* text, int swfVersion)
{
    release();
    setCString(player, text, swfVersion);
}

void ScriptAtom::setVelloString(ObjectHost& player, const VelloString& text, int swfVersion)
{
    setCString(player, text.buffer(), swfVersion);
}

void ScriptAtom::assignVelloString(ObjectHost& player, const VelloString& text, int swfVersion)
{
    release();
    setVelloString(player, text, swfVersion);
}

void ScriptAtom::setNumber(ObjectHost& player, double value)
{
    numberToAtom(*this, player, value);
}

void ScriptAtom::assignNumber(ObjectHost& player, double value)
{
    release();
    setNumber(player, value);
}

void ScriptAtom::setInt(int32_t value, ObjectHost& player)
{
    if (value >= kIntMin && value <= kIntMax)
        m_data = uintptr_t(intptr_t(value) * 8);
    else
        setNumber(player, double(value));
}

void ScriptAtom::assignInt(int32_t value, ObjectHost& player)
{
    release();
    setInt(value, player);
}

void ScriptAtom::setObject(ScriptObject* object)
{
    m_data = kUndefined;
    if (!object)
        return;
    if (ObjectHost* player = ObjectHost::forCollector(collectorHolding(object))) {
        if (!sameSecurityDomain(player->security().currentContext(), object->securityContext()) && !player->canAccessObject(object, 0))
            return;
    }
    if (SObject* displayObject = object->getDisplayObject()) {
        setMovieClip(displayObject);
        return;
    }
    m_data = uintptr_t(object) | kObject;
}

void ScriptAtom::assignObject(ScriptObject* object)
{
    release();
    setObject(object);
    // Only an object atom holds a reference: a refused object stores undefined and a
    // clip's script object its uncounted handle.
    if (tag() == kObject)
        addReference(m_data);
}

void ScriptAtom::setMovieClip(SObject* displayObject)
{
    m_data = uintptr_t(clipObjectOf(displayObject)->getHandle()) | kMovieClip;
}

void ScriptAtom::setNewObject(ObjectHost& player)
{
    setObject(player.newScriptObject());
}

void ScriptAtom::assignNewObject(ObjectHost& player)
{
    assignObject(player.newScriptObject());
}

void ScriptAtom::setNewArray(ObjectHost& player)
{
    setObject(player.newArray(0));
}

void ScriptAtom::assignNewArray(ObjectHost& player)
{
    assignObject(player.newArray(0));
}

SObject* ScriptAtom::toSObject() const
{
    ScriptObject* object = nullptr;
    switch (kind()) {
    case kMovieClip:
        if (auto* handle = static_cast<ScriptObjectHandle*>(untaggedPointer()))
            object = handle->getScriptObject(false);
        break;
    case kObject:
        object = static_cast<ScriptObject*>(untaggedPointer());
        break;
    default:
        break;
    }
    return object ? object->getDisplayObject() : nullptr;
}

char* ScriptAtom::toCString() const
{
    auto* text = static_cast<StringRep16*>(untaggedPointer());
    if (!text)
        return duplicateCString("");
    return text->toCString();
}

char* ScriptAtom::toUTF8CString() const
{
    auto* text = static_cast<StringRep16*>(untaggedPointer());
    if (!text)
        return duplicateCString("");
    return text->toUTF8CString();
}

bool ScriptAtom::isNonEmptyName() const
{
    if (kind() != kName)
        return false;
    auto* name = static_cast<StringRep16*>(untaggedPointer());
    return name && name->length() != 0;
}

void ScriptAtom::reset()
{
    if (!isUndefined()) {
        Gelmo::GC* const gc = collectorHolding(this);
        assignWithBarrier(gc, gc->findObjectStart(this), ScriptAtom());
    }
    m_data = 0;
}

void ScriptAtom::assignWithBarrier(Gelmo::GC* gc, const void* container, const ScriptAtom& value)
{
    const uintptr_t word = value.m_data;
    dropReference(m_data);
    addReference(word);
    gc->writeBarrierTrap(container);
    m_data = word;
}

void ScriptAtom::barrier() const
{
    Gelmo::GC* const gc = collectorHolding(this);
    gc->writeBarrierTrap(gc->findObjectStart(this));
}

void ScriptAtom::assignVelloStringWB(ObjectHost& player, const VelloString& text, int swfVersion)
{
    assignVelloString(player, text, swfVersion);
    barrier();
}

void ScriptAtom::assignObjectWB(ScriptObject* object)
{
    assignObject(object);
    if (object)
        barrier();
}

void ScriptAtom::assignNumberWB(ObjectHost& player, double value)
{
    assignNumber(player, value);
    barrier();
}

void ScriptAtom::assignCStringWB(ObjectHost& player, const char* text, int swfVersion)
{
    assignCString(player, text, swfVersion);
    barrier();
}

ScriptObject* ScriptAtom::objectOf(const void* collectorObject, const ScriptAtom& value)
{
    ObjectHost* const player = ObjectHost::forCollector(collectorHolding(collectorObject));
    return player ? player->toObject(value) : nullptr;
}

// --- Boxes ---

ScriptBox::~ScriptBox()
{
    m_value.release();
    m_value.setWord(0);
    m_second.release();
    m_second.setWord(0);
}

void ScriptBox::assignInner(const ScriptAtom& value)
{
    const ScriptAtom inner = value.unboxed();
    if (m_value.unboxed() == inner)
        return;
    m_value.assignWithBarrier(collectorHolding(this), this, inner);
}

ScriptBox* ScriptBox::boxOver(const ScriptAtom& slot, ObjectHost& player, const ScriptAtom& value)
{
    Gelmo::GC* const gc = player.gc();
    auto* const box = new (gc) ScriptBox();
    box->assignInner(slot);
    const ScriptAtom second = value.unboxed();
    if (box->m_second != second)
        box->m_second.assignWithBarrier(gc, box, second);
    return box;
}

bool ScriptBox::unboxesOnStore(const ScriptAtom& slot)
{
    return slot.tag() == ScriptAtom::kBox && slot.pointer() && slot.boxedValue().tag() != ScriptAtom::kName;
}

void ScriptBox::storeIntoSlot(ScriptAtom* slot, ObjectHost& player, const ScriptAtom& value)
{
    Gelmo::GC* const gc = player.gc();
    const void* const container = gc->findObjectStart(slot);
    if (value.kind() != kBoxingKind) {
        // The box only enters the zero-count table here, so its inner value outlives the
        // swap.
        if (unboxesOnStore(*slot))
            slot->assignWithBarrier(gc, container, slot->unboxed());
        return;
    }
    ScriptBox* const box = boxOver(*slot, player, value);
    slot->assignWithBarrier(gc, container, ScriptAtom::fromWord(uintptr_t(box) | ScriptAtom::kBox));
}

void ScriptBox::storeIntoLocal(ScriptAtom* slot, ObjectHost& player, const ScriptAtom& value)
{
    if (value.kind() != kBoxingKind) {
        if (unboxesOnStore(*slot))
            slot->copy(slot->unboxed());
        return;
    }
    ScriptBox* const box = boxOver(*slot, player, value);
    slot->copy(ScriptAtom::fromWord(uintptr_t(box) | ScriptAtom::kBox));
}

} // namespace vello
