// The generated character tables (written at build time by make_unicode_tables.py);
// private to the engine: everyone else asks through CharacterProperties.h.
#pragma once

#include "text/layout/CharacterProperties.h"

#include <cstdint>

namespace cts::detail {

struct ComposeNode {
    uint32_t firstChild;
    uint32_t childCount;
    int32_t result;
};

struct ComposeChild {
    uint32_t codePoint;
    uint32_t node;
    // Whether the child's node has children of its own.
    uint32_t more;
};

extern const RangeTable kGeneralCategoryTable;
extern const RangeTable kGraphemeScriptTable;
extern const RangeTable kLineWordBreakTable;
extern const RangeTable kBidiTable;
extern const RangeTable kVerticalTable;
extern const RangeTable kJoiningTable;
extern const RangeTable kWhitespaceTable;
extern const RangeTable kIgnorableTable;
extern const RangeTable kCaseTable;

extern const int32_t kCaseDeltas[];
extern const uint32_t kCaseSpecials[];
extern const uint32_t kCaseSpecialCount;
extern const uint16_t kCaseOutput[];

extern const uint16_t kMirrorSingles[];
extern const uint32_t kMirrorSingleCount;
extern const uint32_t kMirrorPairs[];
extern const uint32_t kMirrorPairCount;

extern const ComposeNode kComposeNodes[];
extern const ComposeChild kComposeChildren[];

} // namespace cts::detail
