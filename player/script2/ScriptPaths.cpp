#include "player/script2/ScriptPaths.h"

#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"
#include "player/core/SCharacter.h"
#include "player/core/StringRep16.h"
#include "player/display/ActionContext.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptStandIns.h"
#include "player/script2/Script2Host.h"
#include "player/script2/ScriptNameServices.h"
#include "net/http/security/SecurityContext.h"

#include <cstring>
#include <strings.h>

namespace vello {

namespace {

constexpr int kProblemPrototypeLoop = 3;
// A clip's lock on "_root" holds where its movie or its parent's is of this version.
constexpr int32_t kFirstLockRootVersion = 7;

// The children a path names: movie clips, script-made clips, buttons and edit texts.
bool isNamedChildKind(int32_t type)
{
    return type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Reserved97)
        || type == int32_t(CharacterType::Button) || type == int32_t(CharacterType::EditText);
}

ScriptAtom objectWord(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

} // namespace

SObject* timelineNode(ScriptThread* timeline)
{
    return timeline ? static_cast<SObject*>(timeline->rootObject) : nullptr;
}

ScriptObject* timelineObject(ScriptThread* timeline)
{
    SObject* const node = timelineNode(timeline);
    return node ? node->getScriptObject() : nullptr;
}

// Where a resolution stands: on a node (clip mode) or an object (object mode).
struct ScriptPaths::Walk {
    SObject* node = nullptr;
    ScriptObject* object = nullptr;
    // The requester's root clip, and the node the walk to the root does not step onto.
    SObject* rootClip = nullptr;
    SObject* stop = nullptr;
    bool swf4 = false;
    bool globalKnown = false;
    bool strict = false;
    bool clipMode() const { return node != nullptr; }
};

int64_t ScriptPaths::levelNumber(const char* segment, bool strict)
{
    if (!segment)
        return -1;
    const bool prefix = strict ? std::strncmp(segment, "_level", 6) == 0 || std::strncmp(segment, "_vello", 6) == 0
                               : strncasecmp(segment, "_level", 6) == 0 || strncasecmp(segment, "_vello", 6) == 0;
    if (!prefix || segment[6] == 0)
        return -1;
    int64_t level = 0;
    for (const char* digit = segment + 6; *digit; ++digit) {
        if (*digit < '0' || *digit > '9')
            return -1;
        level = level * 10 + (*digit - '0');
        // No level lies beyond a 32-bit depth.
        if (level > INT32_MAX)
            return -1;
    }
    return level;
}

SObject* ScriptPaths::rootClipFor(SecurityContext* context, bool fallback)
{
    if (!context)
        context = m_player.security().m_executingContext;
    if (!context && m_player.security().m_activeScriptPlayer)
        context = m_player.security().m_activeScriptPlayer->securityContext;
    ScriptPlayer* const movie = context ? context->getScriptPlayer() : nullptr;
    if (SObject* clip = movie ? static_cast<SObject*>(movie->rootObject) : nullptr)
        return clip;
    return fallback ? timelineNode(m_player.m_rootMovie) : nullptr;
}

bool ScriptPaths::segmentIs(const char* segment, const ScriptAtom& name) const
{
    StringRep16* const text = name.stringRep();
    char* const own = text ? text->toCString() : nullptr;
    const bool same = own && (m_player.scriptConversions().swf7Rules() ? std::strcmp(segment, own) == 0
                                                                          : strcasecmp(segment, own) == 0);
    freeCString(own);
    return same;
}

ScriptObject* ScriptPaths::accessible(ScriptObject* object, int mode)
{
    if (!object)
        return nullptr;
    const SecurityContext* const current = m_player.security().m_currentContext;
    const SecurityContext* const own = object->securityContext();
    if (!current || own == current || sameSecurityDomain(current, own) || m_player.canAccessObject(object, mode))
        return object;
    return nullptr;
}

void ScriptPaths::walkToRoot(Walk& walk)
{
    // A level's root clip is as far up as "_root" goes.
    SObject* node = walk.node;
    while (node->characterType != int32_t(CharacterType::Reserved98) && node != walk.rootClip && node->parent.value()
           && node->parent.value() != walk.stop) {
        SObject* const parent = node->parent.value();
        const bool lockRuleHolds = node->swfVersion() >= kFirstLockRootVersion || parent->swfVersion() >= kFirstLockRootVersion;
        if ((node->flags & kNodeLockRoot) && !m_player.scriptRun().m_lockRoot && lockRuleHolds)
            break;
        node = parent;
    }
    walk.node = node;
    walk.object = nullptr;
}

bool ScriptPaths::enterLevel(Walk& walk, int64_t level)
{
    const SecurityContext* const current = m_player.security().m_currentContext;
    if (level >= kFirstReservedLevel && !(current && current->isInPlayerUiDomain()))
        return false;
    const SecurityContext* executing = m_player.security().m_executingContext;
    if (!executing && m_player.security().m_activeScriptPlayer)
        executing = m_player.security().m_activeScriptPlayer->securityContext;
    if (executing && executing->levelBarred())
        return false;
    ScriptPlayer* movie = MovieHost::findLevel(m_player.loading().m_movieList, int32_t(level));
    if (!movie && m_player.m_rootMovie && m_player.m_rootMovie->depth == level)
        movie = m_player.m_rootMovie;
    SObject* const node = timelineNode(movie);
    if (!node)
        return false;
    walk.node = node;
    walk.object = nullptr;
    return true;
}

bool ScriptPaths::interpretSegment(Walk& walk, const std::string& segment, bool levelAllowed, uint16_t flags)
{
    const ScriptNameConstants& names = m_player.scriptNames().names();
    const char* const text = segment.c_str();
    if (walk.clipMode()) {
        if (levelAllowed) {
            const int64_t level = levelNumber(text, walk.strict);
            if (level >= 0)
                return enterLevel(walk, level);
        }
        if (!walk.swf4 && segmentIs(text, names.m_nameRoot)) {
            walkToRoot(walk);
            return true;
        }
        const bool parent = segment == ".." || (!walk.swf4 && segmentIs(text, names.m_nameParent));
        if (parent) {
            SObject* const up = walk.node != walk.rootClip ? walk.node->parent.value() : nullptr;
            if (!up || !up->timeline.value())
                return false;
            walk.node = up;
            return true;
        }
    }
    if (walk.globalKnown && segmentIs(text, names.m_nameGlobal)) {
        walk.object = m_player.scriptGlobals().getSystemObject(true);
        walk.node = nullptr;
        return walk.object != nullptr;
    }
    ScriptAtom name;
    m_player.scriptNames().makeName(name, text);
    if (walk.clipMode()) {
        for (SObject* child = walk.node->firstChild.value(); child; child = child->nextSibling.value()) {
            if (isNamedChildKind(child->characterType) && child->name.tag() == ScriptAtom::kName
                && sameName(child->name, name, walk.strict)) {
                walk.node = child;
                return true;
            }
        }
        walk.object = m_player.clipObjectOf(walk.node);
        walk.node = nullptr;
    }
    if ((flags & kClipsOnly) || !walk.object)
        return false;
    ScriptAtom value;
    ScriptLookup& lookup = m_player.scriptLookup();
    const bool found = walk.strict ? lookup.getPropertyStrict(walk.object, name, value, 0, nullptr)
                                   : lookup.getProperty(walk.object, name, value, 0, nullptr);
    ScriptObject* const object = found ? m_player.scriptConversions().toObject(value) : nullptr;
    value.release();
    if (!object)
        return false;
    walk.object = object;
    SObject* const node = object->getDisplayObject();
    if (node && node->timeline.value() && object != m_player.scriptGlobals().getSystemObject(false)) {
        walk.node = node;
        walk.object = nullptr;
    }
    return true;
}

ScriptObject* ScriptPaths::resolveTargetPath(ScriptObject* base, const char* path, uint16_t flags,
                                             SecurityContext* requester)
{
    if (!base || !path || !*path)
        return nullptr;
    Walk walk;
    SObject* const baseNode = base->getDisplayObject();
    walk.rootClip = rootClipFor(requester, false);
    walk.stop = walk.rootClip ? walk.rootClip->parent.value() : nullptr;
    if (baseNode)
        walk.node = baseNode;
    else
        walk.object = base;
    const ActionContext* const running = m_player.scriptRun().actionContext();
    walk.swf4 = runsSwf4Code(m_player);
    walk.globalKnown = !running || running->swfVersion == 0 || running->swfVersion >= 6;
    walk.strict = m_player.scriptConversions().swf7Rules();

    const char* p = path;
    bool dots = !walk.swf4;
    bool levelAllowed = true;
    if (*p == '/' && walk.clipMode()) {
        walkToRoot(walk);
        ++p;
        dots = false;
        levelAllowed = false;
    }
    while (*p) {
        std::string segment;
        while (*p && segment.size() < kMaxSegment) {
            const char c = *p;
            if (c == '/') {
                ++p;
                dots = false;
                break;
            }
            if (c == ':' && !(flags & kColonIsCharacter)) {
                if (p[1] == '/') {
                    segment += c;
                    ++p;
                    continue;
                }
                ++p;
                if (segment.empty())
                    continue;
                break;
            }
            if (c == '.' && dots) {
                if (p[1] == '.') {
                    segment += "..";
                    p += 2;
                    dots = false;
                    continue;
                }
                ++p;
                break;
            }
            segment += c;
            ++p;
        }
        if (segment.empty())
            continue;
        if (!interpretSegment(walk, segment, levelAllowed, flags))
            return nullptr;
        levelAllowed = false;
    }
    return accessible(walk.clipMode() ? m_player.clipObjectOf(walk.node) : walk.object, 0);
}

ScriptThread* ScriptPaths::findTargetThread(SObject* base, const char* path, SecurityContext* requester)
{
    if (!path || !*path)
        return nullptr;
    if (!base)
        base = rootClipFor(requester, true);
    if (!base)
        return nullptr;
    const uint16_t flags = runsSwf4Code(m_player) ? kColonIsCharacter : 0;
    ScriptObject* const found = resolveTargetPath(m_player.clipObjectOf(base), path, flags, requester);
    SObject* const node = found ? found->getDisplayObject() : nullptr;
    return node ? static_cast<ScriptThread*>(node->timeline.value()) : nullptr;
}

ScriptThread* ScriptPaths::findAccessibleTargetThread(ScriptObject* base, const char* path, int access,
                                                      SecurityContext* requester)
{
    ScriptThread* const timeline = findTargetThread(base ? base->getDisplayObject() : nullptr, path, requester);
    ScriptObject* const object = timeline ? m_player.clipObjectOf(timelineNode(timeline)) : nullptr;
    return object && accessible(object, access) ? timeline : nullptr;
}

void ScriptPaths::setVariable(ScriptThread* timeline, const ScriptAtom& name, const ScriptAtom& value)
{
    if (!timeline)
        timeline = static_cast<ScriptThread*>(m_player.rootPlayer());
    ScriptAtom last;
    last.setWord(name.word());
    std::string target;
    const int32_t separator = name.tag() == ScriptAtom::kName ? splitVariablePath(m_player, name) : -1;
    if (separator >= 0) {
        char* const text = name.toCString();
        const std::string whole = text ? text : "";
        freeCString(text);
        const size_t cut = whole.size() < size_t(separator) ? whole.size() : size_t(separator);
        target = whole.substr(0, cut);
        if (cut + 1 >= whole.size())
            return;
        m_player.scriptNames().makeName(last, whole.c_str() + cut + 1);
    }
    ScriptObject* chain[ScriptGlobals::kMaxScopeChain + 1] = {};
    const int count = m_player.scriptGlobals().getScopeChain(timeline, chain);
    assignInScopes(chain, count, separator >= 0 ? target.c_str() : nullptr, last, value);
}

void ScriptPaths::assignInScopes(ScriptObject* const* chain, int count, const char* target, const ScriptAtom& name,
                                 const ScriptAtom& value)
{
    const bool swf4 = runsSwf4Code(m_player);
    for (int i = 0; i < count; ++i) {
        ScriptObject* entry = chain[i];
        // The player's own object only holds a place in the chain.
        if (!entry || objectWord(entry).word() == m_player.m_playerScriptObject.word())
            continue;
        if (target)
            entry = resolveTargetPath(entry, target, 0, nullptr);
        if (!accessible(entry, 1))
            continue;
        if (assignBoundScroll(entry, name, value))
            return;
        SObject* const node = entry->getDisplayObject();
        auto* const entryTimeline = node ? static_cast<ScriptThread*>(node->timeline.value()) : nullptr;
        if (!swf4 && entryTimeline) {
            const int index = propertyIndexForName(m_player, name);
            if (index >= 0) {
                m_player.setClipPropertyFromScript(entryTimeline, index, value);
                return;
            }
        }
        // The last two entries, the timeline and the globals, take a new variable; a
        // scope before them only one it holds or inherits a setter for.
        const bool lastTwo = count - i - 1 < 2;
        if (lastTwo || entry->findMember(name) || inheritsSetter(entry, name)) {
            m_player.scriptLookup().setProperty(entry, name, value);
            return;
        }
        if (m_player.scriptRun().m_recursionLimitHit)
            return;
    }
}

bool ScriptPaths::inheritsSetter(ScriptObject* entry, const ScriptAtom& name)
{
    const bool caseSensitive = m_player.version().caseSensitive();
    int visited = 0;
    for (ScriptObject* prototype = entry->getPrototype(); prototype; prototype = prototype->getPrototype()) {
        if (++visited > kMaxPrototypeWalk) {
            m_player.noteScriptProblem(kProblemPrototypeLoop);
            return false;
        }
        if (!(prototype->objectFlags() & ScriptObject::kHasAccessors))
            continue;
        const ScriptProperty* const slot = prototype->findMember(name);
        ScriptWatchHashTable* const accessors = slot ? prototype->accessorTable(false) : nullptr;
        const ScriptWatch* const accessor = accessors ? accessors->find(name, caseSensitive) : nullptr;
        if (accessor && !accessor->m_setter.isUndefined())
            return true;
    }
    return false;
}

bool ScriptPaths::assignBoundScroll(ScriptObject* entry, const ScriptAtom& name, const ScriptAtom& value)
{
    const ScriptAtom variable = entry->boundVariable();
    BoundTextFields* const fields = m_player.boundTextFields();
    if (variable.tag() != ScriptAtom::kName || !fields
        || !sameName(name, m_player.scriptNames().names().m_nameScroll, m_player.scriptConversions().swf7Rules()))
        return false;
    char* const path = variable.toCString();
    int32_t scroll = 0;
    int32_t maxScroll = 0;
    const bool bound = path && fields->scrollLines(path, scroll, maxScroll);
    if (bound) {
        // The field first shows what its variable holds now.
        m_player.flushBoundVariable(path);
        const int64_t line = value.tag() == ScriptAtom::kInteger
                                 ? value.intValue()
                                 : int64_t(toUint32(m_player.scriptConversions().toNumber(value, false)));
        fields->setScrollLine(path, int32_t(line - 1));
    }
    freeCString(path);
    return bound;
}

void ScriptPaths::setVariableString(ScriptThread* timeline, const char* name, const char* value)
{
    if (!name)
        return;
    const int version = timeline && timeline->player ? timeline->player->getSwfVersion() : m_player.version().currentSwfVersion();
    ScriptAtom text;
    text.setCString(m_player, value ? value : "", version);
    ScriptAtom key;
    m_player.scriptNames().makeName(key, name);
    setVariable(timeline, key, text);
    text.release();
}

} // namespace vello
