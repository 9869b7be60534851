// The text snapshot of a container: the static text of its children gathered into one
// string, with each child's character count, so that its characters can be addressed by
// one running index (the record behind the scripts' TextSnapshot objects). The record
// finds its container again by a path from a root node, by instance names for script-3
// snapshots and by depths for script-2 ones, so a child replaced under the same name or
// depth is read anew.
#pragma once

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vello {

class DisplayHost;
class ScriptAtom;
class SObject;
class StringRep16;

class TextSnapshot : public Gelmo::GCScannedFinalizedObject {
public:
    static constexpr int32_t kMaxLevels = 32;

    // One child's share of the text.
    struct Item {
        int32_t charCount = 0;
        // Script-2 snapshots find it by depth, script-3 ones by name.
        int32_t depth = 0;
        int32_t tabIndex = 0;
        std::string name;
    };

    // A snapshot of `container`'s static text, its path taken from `root`; null when
    // the container is not a timeline's sprite, lies too deep, or a text cannot be read.
    static TextSnapshot* create(DisplayHost* player, SObject* container, bool byName, SObject* root);
    // An empty record over `root`.
    void init(DisplayHost* player, SObject* root);
    // The path and the items of `container`, the texts in ascending tab index; every
    // item's selection cleared. False when the container cannot serve.
    bool build(DisplayHost* player, SObject* container);
    // Drops the items' selections (unless the collector is going), clears the record and
    // frees it.
    void destroy(DisplayHost* player);

    int32_t charCount() const { return m_charCount; }
    // `end` raised to `start`, then both into 0..charCount - 1 (-1 without characters).
    void clampRange(int32_t* start, int32_t* end) const;
    // The first index at or after `start` where the NUL-terminated `pattern` matches,
    // or -1.
    int32_t findText(int32_t start, const char16_t* pattern, bool caseSensitive) const;
    // The container found again along the path, or null when it is gone or is no sprite.
    SObject* resolveSprite(DisplayHost* player) const;
    // The static text node of item `item` under `container`, or null.
    SObject* staticTextAt(DisplayHost* player, SObject* container, int32_t item) const;

    // The characters `begin` to `end` (inclusive); with line endings read again from the
    // nodes, a line break between the parts of two children.
    StringRep16* getText(DisplayHost* player, int32_t begin, int32_t end, bool includeLineEndings) const;
    StringRep16* getSelectedText(DisplayHost* player, bool includeLineEndings) const;
    // The glyph the point (pixels, in the container's space) lies on, else the nearest
    // one within `maxDistance` pixels, else -1.
    int32_t nearestGlyph(DisplayHost* player, double x, double y, double maxDistance) const;
    // A new script array in `*result` with a run object for each glyph of `first` to
    // `last`; false when a font's name cannot be read.
    bool runInfo(DisplayHost* player, int32_t first, int32_t last, ScriptAtom* result) const;

    const std::vector<Item>& items() const { return m_items; }
    int32_t levelCount() const { return m_levelCount; }
    StringRep16* text() const { return m_text.value(); }

private:
    TextSnapshot() = default;

    int32_t m_levelCount = 0;
    int32_t m_depths[kMaxLevels] = {};
    int32_t m_charCount = 0;
    std::vector<Item> m_items;
    Gelmo::WriteBarrier<StringRep16> m_text;
    Gelmo::WriteBarrier<SObject> m_root;
    std::string m_names[kMaxLevels];
    bool m_byName = false;
};

} // namespace vello
