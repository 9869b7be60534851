// Reading older-engine values for the rest of the player: a member of an object or
// clip (prototype chain, getters, "__resolve", the built-in clip names and a clip's
// children), a variable seen from a timeline, a frame target and a variable's text.
#include "player/script2/ScriptLookup.h"

#include "player/script2/Script2Host.h"

#include "player/core/CString.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/objects/ScriptStandIns.h"
#include "player/core/StringRep16.h"
#include "player/core/PlayerConversions.h"
#include "player/script2/ScriptNameServices.h"
#include "player/script2/ScriptPaths.h"
#include "player/script2/ScriptServices.h"

#include "player/display/SObject.h"

#include <cstring>
#include <string>

namespace vello {

namespace {

// The objects a prototype walk visits before it gives up on a looping chain.
constexpr int kMaxLookupWalk = 257;
// Nested reads of one getter before the stored value is read instead.
constexpr uint8_t kMaxGetterDepth = 65;
// Levels above this one belong to the player's own interface.
constexpr int64_t kMaxContentLevel = 2130706428;
constexpr int kProblemPrototypeLoop = 3;

// Whether the version flags of a member let the running code see it.
bool visibleToRunningCode(uint16_t flags, int running, bool strict)
{
    if (running == 0)
        return true;
    if (!strict) {
        if ((flags & 0x80) && running < 6)
            return false;
        if ((flags & 0x100) && running >= 6)
            return false;
        if ((flags & 0x400) && running < 7)
            return false;
    }
    if ((flags & 0x1000) && running < 8)
        return false;
    if ((flags & 0x2000) && running < 9)
        return false;
    if ((flags & 0x4000) && running < 10)
        return false;
    return true;
}

// "_level" and decimal digits only: the level, else -1.
int64_t levelOfName(StringRep16* text, bool caseSensitive)
{
    static constexpr char16_t kPrefix[] = u"_level";
    const int32_t length = text ? text->length() : 0;
    if (length <= 6 || length > 16)
        return -1;
    const char16_t* units = text->buffer();
    for (int i = 0; i < 6; ++i) {
        char16_t unit = units[i];
        if (!caseSensitive && unit >= 'A' && unit <= 'Z')
            unit = char16_t(unit - 'A' + 'a');
        if (unit != kPrefix[i])
            return -1;
    }
    int64_t level = 0;
    for (int32_t i = 6; i < length; ++i) {
        if (units[i] < '0' || units[i] > '9')
            return -1;
        level = level * 10 + (units[i] - '0');
    }
    return level;
}

ScriptAtom objectWord(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

} // namespace

bool ScriptLookup::getPropertyByName(ScriptObject* object, const char* name, ScriptAtom& out, int flags, ScriptAtom* owner)
{
    ScriptAtom key;
    m_player.scriptNames().makeName(key, name);
    return getProperty(object, key, out, flags, owner);
}

bool ScriptLookup::getMember(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags, ScriptAtom* owner)
{
    return m_player.scriptConversions().swf7Rules() ? getPropertyStrict(object, name, out, flags, owner) : getProperty(object, name, out, flags, owner);
}

bool ScriptLookup::getProperty(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags, ScriptAtom* owner)
{
    return lookupMember(object, name, out, flags, owner, false);
}

bool ScriptLookup::getPropertyStrict(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags, ScriptAtom* owner)
{
    return lookupMember(object, name, out, flags, owner, true);
}

bool ScriptLookup::lookupMember(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags, ScriptAtom* owner, bool strict)
{
    // A super wrapper reads for the object its chain of super links ends at ("this"),
    // from one prototype step above it per link, plus one.
    ScriptObject* self = object;
    int links = 0;
    while (ScriptObject* target = self->getSuperTarget()) {
        if (++links == kMaxLookupWalk)
            return false;
        self = target;
    }
    ScriptObject* current = self;
    for (int step = 0; links > 0 && step <= links; ++step) {
        current = current->getPrototype();
        if (!current)
            return false;
    }
    ScriptObject* lastWithout = nullptr;
    ScriptObject* resolve = nullptr;
    for (int visited = 0; current; ++visited) {
        if (visited == kMaxLookupWalk) {
            m_player.noteScriptProblem(kProblemPrototypeLoop);
            return false;
        }
        SecurityContext* const context = current->securityContext();
        const bool access = !m_player.security().currentContext() || sameSecurityDomain(m_player.security().currentContext(), context)
                            || m_player.canAccessObject(current, 1);
        if (access) {
            ScriptProperty* const slot = current->findMember(name);
            if (!slot && owner)
                lastWithout = current;
            if (slot && lastWithout && owner && m_player.version().currentSwfVersion() > 6)
                owner->assignObject(lastWithout);
            if (slot && visibleToRunningCode(slot->getFlags(), m_player.version().runningSwfVersion(), strict)) {
                refreshBoundTextVariable(current, slot);
                if ((flags & kLookupOwner) && owner && current != self)
                    *owner = objectWord(current);
                ScriptWatchHashTable* const accessors = current->nativeRecord() ? current->accessorTable(false) : nullptr;
                ScriptWatch* const getter = accessors ? accessors->find(name, strict || m_player.version().caseSensitive()) : nullptr;
                if (getter && (!strict || (slot->getFlags() & ScriptProperty::kWatched))
                    && runAccessor(self, *getter, getter->m_getter, nullptr, strict, out))
                    return true;
                out = slot->m_value;
                return true;
            }
        }
        if (!m_player.version().swf4Code() && current->getDisplayObject()) {
            const ClipNameAnswer answer = clipName(current, name, out, access, strict);
            if (answer != ClipNameAnswer::kContinue)
                return answer == ClipNameAnswer::kFound;
        }
        if (boundTextScroll(current, name, out, strict))
            return true;
        if (m_player.version().swf4Code())
            break;
        if (!access)
            out = ScriptAtom();
        if ((flags & kLookupResolve) && !resolve && (current->objectFlags() & ScriptObject::kHasResolve)) {
            if (ScriptProperty* slot = current->findResolve())
                resolve = m_player.scriptConversions().toObject(slot->m_value);
        }
        ScriptObject* prototype = current->getPrototype();
        if (!prototype && current->getDisplayObject()) {
            m_player.scriptGlobals().setObjectClassByName(current, "MovieClip", false);
            prototype = current->getPrototype();
        }
        if (!prototype)
            break;
        if (m_player.version().currentSwfVersion() >= 6 && name.word() == m_player.scriptNames().names().m_nameProto.word()) {
            out = objectWord(prototype);
            return true;
        }
        current = prototype;
    }
    if (resolve) {
        m_player.stack().push(name);
        m_player.scriptCalls().callFunction(self, nullptr, m_player.scriptNames().names().m_emptyStringAtom, 1, false, resolve, 0, false);
        out = m_player.stack().pop();
        return true;
    }
    return false;
}

bool ScriptLookup::runAccessor(ScriptObject* self, ScriptWatch& entry, const ScriptAtom& function, const ScriptAtom* argument,
                               bool strict, ScriptAtom& out)
{
    ScriptObject* const callee = !function.isUndefined() && !entry.m_busy && entry.m_depth < kMaxGetterDepth
        ? m_player.scriptConversions().toObject(function)
        : nullptr;
    if (!callee)
        return false;
    // Older code guards the accessor by a busy byte, later code counts how deep it nests.
    const bool busyByte = !strict && m_player.version().runningSwfVersion() != 0 && m_player.version().runningSwfVersion() < 7;
    if (busyByte)
        entry.m_busy = 1;
    else
        ++entry.m_depth;
    if (argument)
        m_player.stack().push(*argument);
    m_player.scriptCalls().callFunction(self, nullptr, m_player.scriptNames().names().m_emptyStringAtom, argument ? 1 : 0,
                                        false, callee, 0, false);
    out = m_player.stack().pop();
    if (busyByte)
        entry.m_busy = 0;
    else
        --entry.m_depth;
    return true;
}

ScriptWatch* ScriptLookup::accessorOf(ScriptObject* object, const ScriptAtom& name)
{
    if (!(object->objectFlags() & ScriptObject::kHasAccessors))
        return nullptr;
    const ScriptProperty* const slot = object->findMember(name);
    if (!slot || !(slot->getFlags() & ScriptProperty::kWatched))
        return nullptr;
    ScriptWatch* const entry = object->accessorTable(false)->find(name, m_player.version().caseSensitive());
    return entry && !entry->m_getter.isUndefined() ? entry : nullptr;
}

void ScriptLookup::setProperty(ScriptObject* object, const ScriptAtom& name, const ScriptAtom& value)
{
    // The object's one write path runs its setters, inherited or own, and its watches.
    object->setMember(name, value);
}

ScriptLookup::ClipNameAnswer ScriptLookup::clipName(ScriptObject* clip, const ScriptAtom& name, ScriptAtom& out, bool access, bool strict)
{
    SObject* const node = clip->getDisplayObject();
    StringRep16* const text = name.tag() == ScriptAtom::kName ? name.stringRep() : nullptr;
    if (text && text->length() > 0 && text->buffer()[0] == '_') {
        if (sameName(name, m_player.scriptNames().names().m_nameGlobal, strict) && (strict || m_player.version().currentSwfVersion() >= 6)) {
            if (ScriptObject* global = m_player.scriptGlobals().getSystemObject(true)) {
                out = objectWord(global);
                return ClipNameAnswer::kFound;
            }
        }
        if (sameName(name, m_player.scriptNames().names().m_nameParent, strict)) {
            SObject* const parent = node->parent.value();
            if (ScriptObject* object = parent ? parent->getScriptObject() : nullptr) {
                out = objectWord(object);
                return ClipNameAnswer::kFound;
            }
        }
        if (sameName(name, m_player.scriptNames().names().m_nameRoot, strict)) {
            SObject* root = node;
            while (root->parent.value())
                root = root->parent.value();
            if (ScriptObject* object = root->getScriptObject()) {
                out = objectWord(object);
                return ClipNameAnswer::kFound;
            }
        }
        const int64_t level = levelOfName(text, strict);
        if (level >= 0) {
            if (level > kMaxContentLevel)
                return ClipNameAnswer::kRefused;
            ScriptPlayer* const movie = m_player.findLevel(m_player.loading().m_movieList, int32_t(level));
            auto* const rootNode = movie ? static_cast<SObject*>(movie->rootObject) : nullptr;
            ScriptObject* const object = rootNode ? rootNode->getScriptObject() : nullptr;
            if (!object)
                return ClipNameAnswer::kRefused;
            out = objectWord(object);
            return ClipNameAnswer::kFound;
        }
    }
    if (access) {
        for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
            if (!sameName(child->name, name, strict))
                continue;
            ScriptObject* object = child->getScriptObject();
            if (!object && strict && child->swfVersion() >= 8) {
                // The child's object (its timeline's, when one stands for it) belongs to
                // the child's movie, not to the code that looked it up.
                object = m_player.clipObjectOf(child);
                if (!object->getPrototype())
                    m_player.scriptGlobals().setObjectClassByName(object, "MovieClip", false);
            }
            if (!object)
                return ClipNameAnswer::kRefused;
            out = objectWord(object);
            return ClipNameAnswer::kFound;
        }
    }
    const int index = propertyIndexForName(m_player, name);
    if (index >= 0)
        return m_player.getClipPropertyByIndex(clip, index, out) ? ClipNameAnswer::kFound : ClipNameAnswer::kRefused;
    return ClipNameAnswer::kContinue;
}

bool ScriptLookup::getVariable(ScriptThread* timeline, const ScriptAtom& name, ScriptAtom& out, ScriptAtom* owner, int flags)
{
    char* const text = name.tag() == ScriptAtom::kName || name.tag() == ScriptAtom::kString ? name.toCString() : m_player.scriptConversions().toString(name);
    const std::string path = text ? text : "";
    freeCString(text);
    if (!m_player.version().swf4Code() && path.find('/') != std::string::npos && path.find(':') == std::string::npos
        && path.find('.') == std::string::npos) {
        SObject* const base = timelineNode(timeline ? timeline : static_cast<ScriptThread*>(m_player.rootPlayer()));
        ScriptObject* const start = base ? m_player.clipObjectOf(base) : nullptr;
        if (ScriptObject* object = start ? m_player.scriptPaths().resolveTargetPath(start, path.c_str(), 0, nullptr) : nullptr) {
            if (owner)
                *owner = ScriptAtom();
            out = objectWord(object);
            return true;
        }
    }
    ScriptObject* chain[ScriptGlobals::kMaxScopeChain + 1] = {};
    const int count = m_player.scriptGlobals().getScopeChain(timeline, chain);
    const size_t separator = path.find_last_of(":.");
    ScriptAtom last;
    if (separator == std::string::npos)
        last.setWord(name.tag() == ScriptAtom::kName ? name.word() : ScriptAtom().word());
    if (separator != std::string::npos || last.isUndefined())
        m_player.scriptNames().makeName(last, path.c_str() + (separator == std::string::npos ? 0 : separator + 1));
    for (int i = 0; i < count; ++i) {
        ScriptObject* scope = chain[i];
        if (!scope || objectWord(scope).word() == m_player.m_playerScriptObject.word())
            continue;
        if (separator != std::string::npos) {
            scope = m_player.scriptPaths().resolveTargetPath(scope, path.substr(0, separator).c_str(), 0, nullptr);
            if (!scope)
                continue;
        }
        if (owner)
            *owner = objectWord(chain[i]);
        ScriptAtom found;
        if (getMember(scope, last, out, flags, (flags & kLookupOwner) ? &found : nullptr)) {
            if (owner && !found.isUndefined())
                *owner = found;
            return true;
        }
    }
    return false;
}

char* ScriptLookup::getVariableString(ScriptThread* timeline, const ScriptAtom& name)
{
    ScriptAtom value;
    if (!getVariable(timeline, name, value, nullptr, 0))
        return nullptr;
    char* const text = m_player.scriptConversions().toString(value);
    value.release();
    return text;
}

char* ScriptLookup::getVariableStringByName(ScriptThread* timeline, const char* name)
{
    ScriptAtom key;
    m_player.scriptNames().makeName(key, name);
    return getVariableString(timeline, key);
}

SObject* ScriptLookup::splitVariablePath(const char* path, SObject* base, const char** nameOut)
{
    if (!base)
        base = timelineNode(static_cast<ScriptThread*>(m_player.rootPlayer()));
    const char* const separator = m_player.findPathSeparator(path);
    if (!separator) {
        *nameOut = path;
        return base;
    }
    *nameOut = separator + 1;
    if (separator == path)
        return base;
    const std::string target(path, size_t(separator - path));
    ScriptObject* const found = base ? m_player.scriptPaths().resolveTargetPath(m_player.clipObjectOf(base), target.c_str(), 0, nullptr)
                                     : nullptr;
    return found ? found->getDisplayObject() : nullptr;
}

ScriptThread* ScriptLookup::findFrameTarget(const char* spec, ScriptThread* base, int32_t& frame)
{
    if (!base)
        base = static_cast<ScriptThread*>(m_player.rootPlayer());
    ScriptThread* timeline = base;
    const char* framePart = spec;
    double number = 0;
    if (!parseNumber(spec, number, false)) {
        SObject* const clip = splitVariablePath(spec, timelineNode(base), &framePart);
        if (!clip)
            return nullptr;
        timeline = static_cast<ScriptThread*>(clip->timeline.value());
    }
    if (!timeline)
        return nullptr;
    ScriptObject* const object = timelineObject(timeline);
    const bool sameContext = m_player.security().currentContext() && object && sameSecurityDomain(object->securityContext(), m_player.security().currentContext());
    if (!sameContext && object && !m_player.canAccessObject(object, 1))
        return nullptr;
    int32_t value = 0;
    if (parseIntRadix(framePart, value, 10, true))
        frame = value - 1;
    else
        frame = timeline->findLabel(framePart, 0, false);
    return frame < 0 ? nullptr : timeline;
}

char* ScriptLookup::targetPathOfClip(SObject* clip, const char* name)
{
    const char* const slashPath = clip ? m_player.nodeTargetPath(clip, '/') : nullptr;
    std::string path = slashPath ? slashPath : "";
    if (path.empty())
        return duplicateCString(name ? name : "");
    if (path[0] == '/')
        path = "_level0" + path;
    path += ':';
    path += name ? name : "";
    return duplicateCString(path.c_str());
}

void ScriptLookup::refreshBoundTextVariable(ScriptObject* object, ScriptProperty* record)
{
    BoundTextFields* const fields = m_player.boundTextFields();
    if (!fields || !object->getDisplayObject() || record->m_value.kind() == ScriptAtom::kName || !fields->any())
        return;
    char* const path = textVariablePath(object, record->getNameAtom());
    StringRep16* const text = fields->currentText(path);
    freeCString(path);
    if (!text)
        return;
    ScriptAtom value;
    value.setStringRep(text);
    object->storeSlotValue(record, value);
}

bool ScriptLookup::boundTextScroll(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, bool strict)
{
    const ScriptAtom variable = object->boundVariable();
    if (variable.tag() != ScriptAtom::kName || !m_player.boundTextFields())
        return false;
    const bool scroll = sameName(name, m_player.scriptNames().names().m_nameScroll, strict);
    if (!scroll && !sameName(name, m_player.scriptNames().names().m_nameMaxscroll, strict))
        return false;
    char* const path = variable.toCString();
    int32_t line = 0;
    int32_t maxLine = 0;
    const bool bound = m_player.boundTextFields()->scrollLines(path, line, maxLine);
    freeCString(path);
    if (!bound)
        return false;
    ScriptAtom value;
    value.setInt((scroll ? line : maxLine) + 1, m_player);
    out = value;
    return true;
}

char* ScriptLookup::textVariablePath(ScriptObject* object, const ScriptAtom& name)
{
    char* const text = m_player.scriptConversions().toString(name);
    char* const path = targetPathOfClip(object ? object->getDisplayObject() : nullptr, text);
    freeCString(text);
    return path;
}

} // namespace vello
