#include "player/movie/ClassBindingTables.h"

#include "player/core/SCharacter.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include "platform/Assert.h"

namespace vello {

namespace {

ovrik::Atom addressKey(const void* address)
{
    const auto bits = reinterpret_cast<uintptr_t>(address);
    TARMO_ASSERT((bits & ovrik::kAtomTagMask) == 0);
    return ovrik::Atom(bits) | ovrik::kIntptrType;
}

const ovrik::Traits* instanceTypeOf(const ovrik::ClassClosure* cls)
{
    const ovrik::Traits* ctraits = cls ? cls->traits() : nullptr;
    return ctraits ? ctraits->itraits() : nullptr;
}

} // namespace

ovrik::Atom ClassBindingTables::characterKey(const void* movie, const SCharacter* character)
{
    return addressKey(character ? static_cast<const void*>(character) : movie);
}

ovrik::Atom ClassBindingTables::typeKey(const ovrik::Traits* itraits)
{
    return addressKey(itraits);
}

void ClassBindingTables::bindClass(SCharacter* character, ovrik::ClassClosure* cls)
{
    const ovrik::Traits* itraits = instanceTypeOf(cls);
    ovrik::WeakKeyHashtable* byType = weakKeys.value();
    if (!character || !itraits || !byType)
        return;
    const ovrik::Atom key = typeKey(itraits);
    if (!byType->contains(key))
        byType->add(key, characterKey(nullptr, character));
    bindCharacter(character, cls);
}

void ClassBindingTables::bindCharacter(SCharacter* character, ovrik::ClassClosure* cls)
{
    ovrik::WeakValueHashtable* byCharacter = weakValues.value();
    if (!character || !cls || !byCharacter || (character->flags & kCharacterBound))
        return;
    byCharacter->add(characterKey(nullptr, character), cls->atom());
    character->flags |= kCharacterBound;
}

void ClassBindingTables::unbindFrom(ovrik::WeakKeyHashtable* byType, ovrik::WeakValueHashtable* byCharacter,
                                    SCharacter* character)
{
    if (!character || !(character->flags & kCharacterBound))
        return;
    const ovrik::Atom key = characterKey(nullptr, character);
    if (byCharacter) {
        const ovrik::Atom cls = byCharacter->get(key);
        byCharacter->remove(key);
        const ovrik::Traits* itraits = ovrik::isObject(cls) ? instanceTypeOf(ovrik::atomPtr<ovrik::ClassClosure>(cls)) : nullptr;
        if (byType && itraits && byType->get(typeKey(itraits)) == key)
            byType->remove(typeKey(itraits));
    }
    character->flags &= static_cast<uint8_t>(~kCharacterBound);
}

ovrik::ClassClosure* ClassBindingTables::classOfCharacter(const SCharacter* character)
{
    ovrik::WeakValueHashtable* byCharacter = weakValues.value();
    if (!character || !byCharacter || !(character->flags & kCharacterBound))
        return nullptr;
    const ovrik::Atom cls = byCharacter->get(characterKey(nullptr, character));
    return ovrik::isObject(cls) ? ovrik::atomPtr<ovrik::ClassClosure>(cls) : nullptr;
}

SCharacter* ClassBindingTables::findDefinition(const ovrik::Traits* itraits)
{
    ovrik::WeakKeyHashtable* byType = weakKeys.value();
    for (const ovrik::Traits* type = itraits; type && byType; type = type->base()) {
        const ovrik::Atom character = byType->get(typeKey(type));
        if (ovrik::isInteger(character))
            return reinterpret_cast<SCharacter*>(ovrik::atomPtrBits(character));
    }
    return nullptr;
}

} // namespace vello
