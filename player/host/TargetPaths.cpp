// The older engine's names for clips: a clip's target path in slash syntax (/menu/button)
// or dot syntax (_level0.menu.button), each kept by the clip's node once built; the
// absolute variable path of a relative one; and the clearing of a subtree's variables
// and cached paths when its clips go.
#include "player/host/CorePlayer.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/core/VelloString.h"
#include "player/display/ActionContext.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace vello {

namespace {

constexpr int32_t kGlobalLevel = 15999;
constexpr int32_t kLevelRootKind = int32_t(CharacterType::Reserved98);
// How many nodes a path names at most, and how long one of its names may be.
constexpr size_t kMaxPathDepth = 256;
constexpr size_t kMaxComponentLength = 127;

void appendLevelText(VelloString& out, int32_t level)
{
    if (level == kGlobalLevel) {
        out.appendCString("_global");
        return;
    }
    out.appendCString("_level");
    out.appendInt(level, 10);
}

std::string levelText(int32_t level)
{
    return level == kGlobalLevel ? std::string("_global") : "_level" + std::to_string(level);
}

bool isLevelRoot(const SObject* node)
{
    return node->character && node->characterType == kLevelRootKind;
}

// The root node of `node`'s display list; without a list, the top of its tree.
SObject* listRootOf(SObject* node)
{
    if (DisplayList* list = node->getDisplayList())
        return list->root.value();
    SObject* top = node;
    while (top->parent.value())
        top = top->parent.value();
    return top;
}

// "_level" followed by a decimal number and nothing else.
bool parseLevel(const std::string& component, int32_t* level)
{
    if (component.size() <= 6 || strncasecmp(component.c_str(), "_level", 6) != 0)
        return false;
    int64_t value = 0;
    for (size_t i = 6; i < component.size(); ++i) {
        const char c = component[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX)
            return false;
    }
    *level = int32_t(value);
    return true;
}

} // namespace

bool CorePlayer::getNodeTargetPath(VelloString& out, SObject* node, char separator, bool uncached)
{
    out.clear();
    if (!node)
        return false;
    const size_t slot = separator == '/' ? 0 : 1;
    if (!uncached && node->targetPathCache[slot]) {
        out.assignCString(node->targetPathCache[slot]);
        return out.length() > 0;
    }
    SObject* const root = listRootOf(node);
    std::vector<SObject*> collected;
    SObject* at = node;
    while (at && at != root && collected.size() < kMaxPathDepth) {
        if (!at->character || isLevelRoot(at) || (uncached && (at->flags & kNodeLockRoot)))
            break;
        collected.push_back(at);
        at = at->parent.value();
    }
    // A level's root clip names its level (level 0 only in dot syntax).
    if (at && at != root && at->parent.value() == root && (at->depth != 0 || separator == '.'))
        appendLevelText(out, at->depth);
    for (auto named = collected.rbegin(); named != collected.rend(); ++named) {
        out.appendChar(separator);
        if ((*named)->name.tag() == ScriptAtom::kName) {
            char* const text = (*named)->name.toCString();
            out.appendCString(text ? text : "");
            freeCString(text);
        } else {
            out.appendChar('?');
        }
    }
    if (out.length() == 0)
        out.assignCString(separator == '.' ? "_root" : "/");
    if (!uncached) {
        freeCString(node->targetPathCache[slot]);
        node->targetPathCache[slot] = duplicateCString(out.c_str());
    }
    return out.length() > 0;
}

bool CorePlayer::getTargetPath(VelloString& out, ScriptObject* clip, char separator, bool uncached)
{
    out.clear();
    SObject* const node = clip ? clip->getDisplayObject() : nullptr;
    if (!node) {
        // A clip without a node is level 0's.
        out.assignCString(separator == '.' ? "_level0" : "/");
        return true;
    }
    return getNodeTargetPath(out, node, separator, uncached);
}

const char* CorePlayer::nodeTargetPath(const SObject* node, char separator) const
{
    if (!node)
        return nullptr;
    auto* const self = const_cast<CorePlayer*>(this);
    auto* const clip = const_cast<SObject*>(node);
    VelloString path;
    self->getNodeTargetPath(path, clip, separator, false);
    return clip->targetPathCache[separator == '/' ? 0 : 1];
}

char* CorePlayer::normalizeLoadTarget(char* path, ScriptObject* base, uint32_t& requestFlags)
{
    constexpr uint32_t kClipTarget = 0x40;
    constexpr int kFirstStrictVersion = 8;
    if (requestFlags == 0)
        return path;
    SObject* const baseNode = base ? base->getDisplayObject() : nullptr;
    SObject* const above = baseNode ? baseNode->parent.value() : nullptr;
    const bool laterMovie = (baseNode && nodeSwfVersion(baseNode) >= kFirstStrictVersion)
                            || (above && nodeSwfVersion(above) >= kFirstStrictVersion);
    const bool strict = laterMovie && (baseNode->flags & kNodeLockRoot);
    const char* const given = path ? path : "";
    ScriptObject* const target = *given ? scriptPaths().resolveTargetPath(base, given, 0, nullptr) : base;
    SObject* const targetNode = target ? target->getDisplayObject() : nullptr;
    if (ScriptPaths::levelNumber(given, false) >= 0) {
        requestFlags &= ~kClipTarget;
        return path;
    }
    VelloString built;
    const auto replace = [&](const char* text) {
        freeCString(path);
        return duplicateCString(text);
    };
    if (std::strcmp(given, "/") == 0 && !strict) {
        requestFlags &= ~kClipTarget;
        if (!targetNode || targetNode->depth < 1)
            return replace("_level0");
        getNodeTargetPath(built, targetNode, '/', false);
        return replace(built.c_str());
    }
    if (!targetNode) {
        freeCString(path);
        return nullptr;
    }
    getNodeTargetPath(built, targetNode, '/', false);
    if (built.length() == 0)
        return path;
    if (std::strcmp(built.c_str(), "/") == 0) {
        requestFlags &= ~kClipTarget;
        return replace("_level0");
    }
    if (ScriptPaths::levelNumber(built.c_str(), false) >= 0)
        requestFlags &= ~kClipTarget;
    return replace(built.c_str());
}

char* CorePlayer::normalizeTargetPath(ScriptObject* context, const char* path)
{
    int32_t level = 0;
    std::vector<std::string> components;
    SObject* const node = context ? context->getDisplayObject() : nullptr;
    if (node && isLevelRoot(node)) {
        level = node->depth;
    } else if (node) {
        std::vector<SObject*> chain;
        SObject* at = node;
        for (; at && !isLevelRoot(at) && at->parent.value(); at = at->parent.value())
            chain.push_back(at);
        if (at && isLevelRoot(at))
            level = at->depth;
        for (auto named = chain.rbegin(); named != chain.rend() && components.size() < kMaxPathDepth; ++named) {
            char* const text = (*named)->name.tag() == ScriptAtom::kName ? (*named)->name.toCString() : nullptr;
            std::string name = text ? text : "";
            freeCString(text);
            if (name.size() > kMaxComponentLength)
                name.resize(kMaxComponentLength);
            components.push_back(name);
        }
    }

    // Code in the old path syntax reads "." as a character and knows no "_root" or
    // "_parent"; "_global" takes SWF 6.
    const ActionContext* const running = scriptRun().m_actionContext;
    const bool pathSyntax = running && running->m_pathSyntax;
    const bool globalKnown = !running || running->swfVersion == 0 || running->swfVersion >= 6;
    const bool caseSensitive = version().caseSensitive();
    auto same = [caseSensitive](const std::string& a, const char* b) {
        return caseSensitive ? a == b : strcasecmp(a.c_str(), b) == 0;
    };

    const char* p = path ? path : "";
    if (*p == '/') {
        components.clear();
        ++p;
    }
    bool first = true;
    auto take = [&](std::string& component) {
        if (component.empty())
            return;
        int32_t number = 0;
        if (first && parseLevel(component, &number)) {
            level = number;
            components.clear();
        } else if (!pathSyntax && same(component, "_root")) {
            components.clear();
        } else if (globalKnown && same(component, "_global")) {
            level = kGlobalLevel;
            components.clear();
        } else if (component == ".." || (!pathSyntax && same(component, "_parent"))) {
            if (!components.empty())
                components.pop_back();
        } else if (components.size() < kMaxPathDepth) {
            components.push_back(component);
        }
        first = false;
        component.clear();
    };
    std::string component;
    while (*p) {
        const char c = *p;
        if (c == '/') {
            take(component);
            ++p;
        } else if (c == ':' && p[1] != '/' && !component.empty()) {
            take(component);
            ++p;
        } else if (c == '.' && !pathSyntax) {
            if (p[1] == '.') {
                if (component.size() + 2 <= kMaxComponentLength)
                    component += "..";
                p += 2;
            } else {
                take(component);
                ++p;
            }
        } else {
            if (component.size() < kMaxComponentLength)
                component += c;
            ++p;
        }
    }
    take(component);

    std::string result = levelText(level);
    for (size_t i = 0; i < components.size(); ++i) {
        result += i + 1 == components.size() ? ':' : '/';
        result += components[i];
    }
    return duplicateCString(result.c_str());
}

void CorePlayer::clearClipVariables(SObject* node)
{
    if (!node)
        return;
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        clearClipVariables(child);
    // Only an older-engine clip has variables here; a display object's are its own.
    ScriptObject* const clip = hasDisplayObject(node) ? nullptr : node->getScriptObject();
    for (int32_t i = 0; clip && i < clip->recordCount(); ++i) {
        const ScriptProperty& record = clip->records()[i];
        if (!record.name())
            continue;
        const ScriptAtom name = record.getNameAtom();
        clip->deleteMember(name);
    }
    node->clearTargetPathCache();
}

} // namespace vello
