#include "api/system/CapabilitiesClass.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/RequestHeaders.h"
#include "net/http/security/SecurityScopes.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <cmath>

namespace ovrik {

namespace {

using vello::ScriptAtom;

vello::CorePlayer* corePlayerOf(const ScriptObject* object)
{
    return static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(object->core())->player());
}

// The value a box holds, else the atom itself.
ScriptAtom unboxed(const ScriptAtom& atom)
{
    return atom.tag() == ScriptAtom::kBox ? atom.boxedValue() : atom;
}

// The member `name` of an object-valued atom; null when the atom holds no object or the
// object no such member.
vello::ScriptProperty* memberOf(const ScriptAtom& holder, const char* name)
{
    const ScriptAtom value = unboxed(holder);
    if (value.tag() != ScriptAtom::kObject || !value.object())
        return nullptr;
    return value.object()->findMemberByName(name);
}

} // namespace

// Runs `convert` on the member `name` of the capabilities object, in a scope that makes
// the running code's movie the older engine's current context (so its globals exist);
// `fallback` when a link of the way is missing.
template <class Convert>
auto readCapability(const ScriptObject* cls, const char* name, Convert convert, decltype(convert(ScriptAtom())) fallback)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(cls);
    vello::CorePlayer* const player = corePlayerOf(cls);
    const vello::StrictModeManager asMovie(*player, toplevel->getCurrentSecurityContext());
    vello::ScriptObject* const global = player->scriptGlobals().getSystemObject(true);
    if (!global)
        return fallback;
    vello::ScriptProperty* const system = global->findMemberByName("System");
    vello::ScriptProperty* const capabilities = system ? memberOf(system->m_value, "capabilities") : nullptr;
    vello::ScriptProperty* const member = capabilities ? memberOf(capabilities->m_value, name) : nullptr;
    return member ? convert(unboxed(member->m_value)) : fallback;
}

double CapabilitiesClass::getNumberCapability(const char* name)
{
    return readCapability(
        this, name,
        [](const ScriptAtom& value) {
            if (value.tag() == ScriptAtom::kInteger)
                return double(value.intValue());
            return value.tag() == ScriptAtom::kNumber ? value.numberValue() : 0.0;
        },
        0.0);
}

bool CapabilitiesClass::getBooleanCapability(const char* name)
{
    return readCapability(
        this, name, [](const ScriptAtom& value) { return value.word() == ScriptAtom::kTrue; }, false);
}

String* CapabilitiesClass::getStringCapability(const char* name)
{
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    return readCapability(
        this, name,
        [core](const ScriptAtom& value) -> String* {
            return value.tag() == ScriptAtom::kString ? core->newStringFromRep(value.stringRep()) : nullptr;
        },
        static_cast<String*>(nullptr));
}

ArrayObject* CapabilitiesClass::getArrayCapability(const char* name)
{
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    auto* const arrays = static_cast<ArrayClass*>(PlayerToplevel::of(this)->arrayClass());
    return readCapability(
        this, name,
        [core, arrays](const ScriptAtom& value) -> ArrayObject* {
            if (value.tag() != ScriptAtom::kObject || !value.object()
                || value.object()->type() != vello::ScriptObject::kTypeArray)
                return nullptr;
            vello::ScriptObject* const source = value.object();
            ArrayObject* const result = arrays->newArray();
            for (uint32_t i = 0, n = source->getLength(); i < n; ++i) {
                // The element is read without a count of its own, so nothing is released.
                ScriptAtom element;
                source->getElementAt(int32_t(i), element);
                const ScriptAtom text = unboxed(element);
                if (text.tag() == ScriptAtom::kString) {
                    const Atom added = stringAtom(core->newStringFromRep(text.stringRep()));
                    result->push(&added, 1);
                }
            }
            return result;
        },
        static_cast<ArrayObject*>(nullptr));
}

uint32_t CapabilitiesClass::get__internal()
{
    const double value = getNumberCapability("_internal");
    return std::isfinite(value) ? uint32_t(int64_t(value)) : 0;
}

String* CapabilitiesClass::get_touchscreenType()
{
    switch (corePlayerOf(this)->touchscreenKind()) {
    case kTouchFinger:
        return core()->newStringLatin1("finger");
    case kTouchStylus:
        return core()->newStringLatin1("stylus");
    default:
        return core()->newStringLatin1("none");
    }
}

Atom CapabilitiesClass::firstLanguage(PlayerToplevel* toplevel)
{
    auto* const cls = dynamic_cast<CapabilitiesClass*>(toplevel->getPlayerClass(playerglobal::cid::Capabilities));
    ArrayObject* const languages = cls ? cls->get_languages() : nullptr;
    return languages && languages->getLength() > 0 ? languages->getUintProperty(0) : nullObjectAtom;
}

std::string buildDefaultUserAgent(PlayerToplevel* toplevel)
{
    const Atom language = CapabilitiesClass::firstLanguage(toplevel);
    if (isNullOrUndefined(language))
        return vello::formatUserAgent("");
    const Utf8StringHolder text(toplevel->core()->atomToString(language));
    return vello::formatUserAgent(text.c_str() ? text.c_str() : "");
}

} // namespace ovrik
