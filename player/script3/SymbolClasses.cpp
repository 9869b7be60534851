// The movies whose code runs in a player toplevel, and the classes their characters are
// bound to: the toplevel asks each movie's symbol-class tables in list order, and the
// timelines' class names (PlaceObject3, StartSound2) are found through them.
#include "player/core/SCharacter.h"
#include "player/movie/ClassBindingTables.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/MovieBytes.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

namespace ovrik {

bool PlayerToplevel::addScriptPlayer(vello::ScriptPlayer* movie)
{
    if (!movie || m_scriptPlayers.indexOf(movie) >= 0)
        return false;
    m_scriptPlayers.add(movie);
    return true;
}

bool PlayerToplevel::removeScriptPlayer(vello::ScriptPlayer* movie)
{
    const int32_t index = movie ? m_scriptPlayers.indexOf(movie) : -1;
    if (index < 0)
        return false;
    m_scriptPlayers.removeAt(uint32_t(index));
    return true;
}

ClassClosure* PlayerToplevel::classOfCharacter(const vello::SCharacter* character)
{
    for (uint32_t i = 0; character && i < m_scriptPlayers.length(); ++i) {
        vello::ScriptPlayer* movie = m_scriptPlayers.get(i);
        vello::ClassBindingTables* tables = movie ? movie->classBindings.value() : nullptr;
        if (ClassClosure* cls = tables ? tables->classOfCharacter(character) : nullptr)
            return cls;
    }
    return nullptr;
}

vello::SCharacter* PlayerToplevel::findCharacterDefinition(Traits* itraits, int32_t kind)
{
    for (uint32_t i = 0; itraits && i < m_scriptPlayers.length(); ++i) {
        vello::ScriptPlayer* movie = m_scriptPlayers.get(i);
        vello::ClassBindingTables* tables = movie ? movie->classBindings.value() : nullptr;
        vello::SCharacter* character = tables ? tables->findDefinition(itraits) : nullptr;
        if (!character)
            continue;
        int32_t stored = int32_t(character->type);
        if (stored == kSpriteAliasKind)
            stored = kSpriteKind;
        if (kind == kAnyKind || stored == kind)
            return character;
        const vello::SecurityContext* context = getCurrentSecurityContext();
        ErrorClass::throwError(getPlayerClass(playerglobal::cid::InvalidSWFError), errors::kInvalidSwf,
                               core()->newStringUTF8OrEmpty(context ? context->getUrl().m_url.c_str() : nullptr));
    }
    return nullptr;
}

void PlayerToplevel::byteArrayCreated(ByteArrayObject* byteArray)
{
    Traits* const itraits = byteArray ? byteArray->vtable()->traits() : nullptr;
    const vello::SCharacter* const character =
        itraits ? findCharacterDefinition(itraits, int32_t(vello::CharacterType::BinaryData)) : nullptr;
    if (!character || !character->hasData() || character->length <= 0)
        return;
    vello::SParserBuffer* const record = character->movie ? character->movie->bodyBuffer() : nullptr;
    viewMovieBytes(byteArray->byteArray(), record, character->data, uint32_t(character->length));
}

} // namespace ovrik

namespace vello {

SCharacter* Script3Host::findClassCharacter(ScriptPlayer* movie, const char* className)
{
    auto* core = dynamic_cast<ovrik::PlayerAvmCore*>(avmCore());
    ovrik::PlayerToplevel* toplevel = movie && core ? movie->startAvm() : nullptr;
    if (!toplevel || !className)
        return nullptr;
    SCharacter* found = nullptr;
    ovrik::ExceptionRecord* failure = core->callInFrame(movie->newCodeContext(), [&] {
        ovrik::ClassClosure* cls =
            core->findClassByName(className, static_cast<ovrik::DomainEnv*>(movie->domainEnvironment));
        ovrik::Traits* itraits = cls && cls->traits() ? cls->traits()->itraits() : nullptr;
        found = itraits ? toplevel->findCharacterDefinition(itraits, ovrik::PlayerToplevel::kAnyKind) : nullptr;
    });
    if (failure) {
        core->handleUncaughtException(failure, movie->securityContext, toplevel);
        return nullptr;
    }
    return found;
}

SCharacter* Script3Host::fontCharacterOfClass(ScriptPlayer* movie, const char* className)
{
    auto* core = dynamic_cast<ovrik::PlayerAvmCore*>(avmCore());
    ovrik::PlayerToplevel* toplevel = movie && core && className ? movie->startAvm() : nullptr;
    if (!toplevel)
        return nullptr;
    SCharacter* found = nullptr;
    // No such class (1014) or a class bound to another kind (2136): the failure is
    // dropped, and the field keeps what it has.
    const bool failed = core->callInFrame(movie->newCodeContext(), [&] {
        ovrik::ClassClosure* cls =
            core->findClassByName(className, static_cast<ovrik::DomainEnv*>(movie->domainEnvironment));
        ovrik::Traits* itraits = cls && cls->traits() ? cls->traits()->itraits() : nullptr;
        found = itraits ? toplevel->findCharacterDefinition(itraits, int32_t(CharacterType::Font)) : nullptr;
    }) != nullptr;
    return failed ? nullptr : found;
}

} // namespace vello
