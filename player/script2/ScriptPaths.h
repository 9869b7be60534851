// Target paths of older-engine code and the variable writes that go through them: a path
// in slash syntax ("/menu/button", "../x") or dot syntax ("_root.menu", "_level2.a.b")
// resolved from a base object to the object it names, the timeline a path names for the
// URL and load services, and the assignment of a variable seen from a timeline through
// its scope chain. Plus the display node and script object of a timeline.
#pragma once

#include <cstdint>
#include <string>

namespace vello {

class Script2Host;
class ScriptAtom;
class ScriptObject;
class ScriptThread;
class SecurityContext;
class SObject;

// The display node a timeline shows, or null.
SObject* timelineNode(ScriptThread* timeline);
// The script object of that node, or null.
ScriptObject* timelineObject(ScriptThread* timeline);

class ScriptPaths {
public:
    explicit ScriptPaths(Script2Host& player)
        : m_player(player)
    {
    }
    ScriptPaths(const ScriptPaths&) = delete;
    ScriptPaths& operator=(const ScriptPaths&) = delete;

    // Flags of resolveTargetPath: ":" is an ordinary character (SWF 4 code's timeline
    // paths), and only clips, levels and the special names are followed (no members).
    static constexpr uint16_t kColonIsCharacter = 1;
    static constexpr uint16_t kClipsOnly = 2;
    // The longest segment of a path; a longer one ends after this many bytes.
    static constexpr size_t kMaxSegment = 127;
    // Levels from here up belong to the player's own interface.
    static constexpr int64_t kFirstReservedLevel = 2130706429;
    // The prototypes a variable write looks through for a setter.
    static constexpr int kMaxPrototypeWalk = 256;

    // The object `path` names from `base` (a clip walks nodes, any other object reads
    // members), as code of `requester` sees it: null for an empty path, a segment that
    // names nothing, a missing or refused level, "_parent" above the root, or an object
    // the running code may not reach.
    ScriptObject* resolveTargetPath(ScriptObject* base, const char* path, uint16_t flags, SecurityContext* requester);
    // The timeline `path` names from the clip `base` (null: the requester's root clip),
    // or null.
    ScriptThread* findTargetThread(SObject* base, const char* path, SecurityContext* requester);
    // The same from `base`'s clip, null also when the running code may not reach the
    // timeline's clip in `access` mode (ObjectHost::canAccessObject).
    ScriptThread* findAccessibleTargetThread(ScriptObject* base, const char* path, int access, SecurityContext* requester);

    // Assigns `value` to the variable `name` (which may carry a target part before its
    // separator) seen from `timeline` (null: the root movie).
    void setVariable(ScriptThread* timeline, const ScriptAtom& name, const ScriptAtom& value);
    // The same with a text value, a string of the timeline's movie version; a text field
    // writes its text back into its variable this way.
    void setVariableString(ScriptThread* timeline, const char* name, const char* value);
    // The assignment over the scope chain `chain` of `count` entries: the first entry the
    // running code may reach (each first resolved by `target`, when there is one) that
    // is a bound field's "scroll", a clip's built-in property, already holds the member or
    // inherits a setter for it takes the value; the last two entries take it otherwise.
    void assignInScopes(ScriptObject* const* chain, int count, const char* target, const ScriptAtom& name,
                        const ScriptAtom& value);

    // The level "_level" or "_vello" followed by decimal digits names, else -1; the
    // prefix compares with case when `strict`.
    static int64_t levelNumber(const char* segment, bool strict);
    // The root clip of `context` (else the executing context, else the active movie's);
    // with `fallback` the root movie's clip when that context has none.
    SObject* rootClipFor(SecurityContext* context, bool fallback);

private:
    struct Walk;
    bool interpretSegment(Walk& walk, const std::string& segment, bool levelAllowed, uint16_t flags);
    bool enterLevel(Walk& walk, int64_t level);
    void walkToRoot(Walk& walk);
    ScriptObject* accessible(ScriptObject* object, int mode);
    bool assignBoundScroll(ScriptObject* entry, const ScriptAtom& name, const ScriptAtom& value);
    bool inheritsSetter(ScriptObject* entry, const ScriptAtom& name);
    bool segmentIs(const char* segment, const ScriptAtom& name) const;

    Script2Host& m_player;
};

} // namespace vello
