#include "player/script2/ScriptPaths.h"

#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptThread.h"
#include "player/core/StringRep16.h"
#include "player/script2/Script2Host.h"

#include "player/display/SObject.h"

#include <cstring>

namespace vello {

namespace {

SObject* childNamed(Script2Host& player, SObject* node, const std::string& name)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, name.c_str());
    const bool strict = player.scriptConversions().swf7Rules();
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
        const ScriptAtom& own = child->name;
        if (own.word() == key.word())
            return child;
        if (!strict && own.tag() == ScriptAtom::kName && own.pointer() && own.stringRep()->lowerName() == key.stringRep()->lowerName())
            return child;
    }
    return nullptr;
}

SObject* rootOf(SObject* node)
{
    while (node->parent.value())
        node = node->parent.value();
    return node;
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

SObject* resolveClipPath(Script2Host& player, SObject* base, const char* path)
{
    if (!base || !path)
        return nullptr;
    SObject* node = base;
    const char* p = path;
    if (*p == '/') {
        node = rootOf(node);
        ++p;
    }
    while (*p && node) {
        const size_t length = std::strcspn(p, "/.:");
        const std::string step(p, length);
        if (step.empty() && p[0] == '.' && p[1] == '.') {
            node = node->parent.value();
            p += 2;
        } else if (step == "_parent") {
            node = node->parent.value();
            p += length;
        } else if (step == "_root") {
            node = rootOf(node);
            p += length;
        } else if (!step.empty()) {
            node = childNamed(player, node, step);
            p += length;
        }
        if (*p == '/' || *p == '.' || *p == ':')
            ++p;
    }
    return node;
}

} // namespace vello
