// STAND-INS for script target paths and their resolution: the display node and
// script object of a timeline, a small resolver of clip paths ("a/b", "/a", "..",
// "a.b", "_parent", "_root") over the children's instance names.
#pragma once

#include <string>

namespace vello {

class Script2Host;
class ScriptObject;
class ScriptThread;
class SObject;

// The display node a timeline shows, or null.
SObject* timelineNode(ScriptThread* timeline);
// The script object of that node, or null.
ScriptObject* timelineObject(ScriptThread* timeline);
// The clip a path names from base; null when a step fails. An empty path is base.
SObject* resolveClipPath(Script2Host& player, SObject* base, const char* path);

} // namespace vello
