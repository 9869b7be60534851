#include "player/display/CharacterRelease.h"

#include "platform/Assert.h"

namespace vello {

namespace {

constinit CharacterRelease g_release = nullptr;

} // namespace

void installCharacterRelease(CharacterRelease release)
{
    g_release = release;
}

void releaseOwnedCharacter(SCharacter* character)
{
    if (!character)
        return;
    TARMO_ASSERT(g_release);
    g_release(character);
}

} // namespace vello
