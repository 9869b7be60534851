// OpenType substitution and positioning: selects the features of 'GSUB' or 'GPOS' for
// a script and language, collects their lookups in lookup order and applies them to a
// range of atoms of a store, asking the layout side's filter before each change.
// Tables are read in place through the font's readers; everything read is checked
// against the table's length, and a failure stops the call at the next check of the
// store's error cell.
#pragma once

#include "text/layout/AtomStore.h"
#include "text/layout/Font.h"

#include <cstdint>

namespace cts {

constexpr uint32_t kTagGSUB = tableTag('G', 'S', 'U', 'B');
constexpr uint32_t kTagGPOS = tableTag('G', 'P', 'O', 'S');
constexpr uint32_t kTagDFLT = tableTag('D', 'F', 'L', 'T');
constexpr uint32_t kTagDflt = tableTag('d', 'f', 'l', 't');
constexpr uint32_t kTagVert = tableTag('v', 'e', 'r', 't');

// The deepest nesting of lookups reached through context rules.
constexpr uint32_t kMaxNestedLookups = 64;
// Nested lookups one top-level application may run in all: a rule that names several
// lookups each reaching it again would otherwise branch without end within the depth.
constexpr uint32_t kMaxNestedApplications = 1024;
// Within one call, multiple substitutions stop before the range grows past this many
// times its length at the start.
constexpr int32_t kMaxRangeGrowth = 32;

enum LayoutError : uint32_t {
    kLayoutBadQuery = 0x3480603,
    kLayoutSelectArguments = 0x1671403,
    kLayoutSelectMemory = 0x16E1401,
    kLayoutFeatureArrayMemory = 0x1211401,
    kLayoutFallbackMemory = 0x1521401,
    kLayoutLookupIndexMemory = 0x9A1401,
    kLayoutCollectArguments = 0x1AA1403,
    kLayoutCollectMemory = 0x1B11401,
    kLayoutCollectPairsMemory = 0x1D71401,
    kLayoutCollectOffsetsMemory = 0x1F71401,
    kLayoutPresenceArguments = 0x21D1403,
    kLayoutApplyArguments = 0x7D71403,
    kLayoutUnsupportedLookup = 0x7B71404,
    kLayoutUnsupportedCoverage = 0x28F1404,
    kLayoutUnsupportedClassDef = 0x2C21404,
    kLayoutEmptySequence = 0x3311407,
    kLayoutSequenceMemory = 0x3451401,
    kLayoutPositionMemory = 0x3C11401,
    kLayoutUnsupportedAnchor = 0x4E51407,
    kLayoutUnsupportedCaret = 0x83B1404,
};

struct FeatureEntry {
    uint32_t tag = 0;
    uint16_t lookupCount = 0;
    // Sorted ascending.
    uint16_t* lookups = nullptr;
};

struct LangSysFeatures {
    uint32_t lookupList = 0;
    uint32_t script = 0;
    uint32_t language = 0;
    uint32_t count = 0;
    FeatureEntry* features = nullptr;
    Allocator* allocator = nullptr;
};

struct LookupSequence {
    uint32_t count = 0;
    // Offsets of the lookup tables from the start of the table.
    uint32_t* offsets = nullptr;
    // The caller's feature that brought each lookup in.
    uint32_t* featureIndexes = nullptr;
    Allocator* allocator = nullptr;
};

struct LayoutFilterRecord;
// Nonzero lets the current lookup act on the atoms at `positions`.
using LayoutFilter = uint32_t (*)(LayoutFilterRecord* record, AtomStore* store, const int32_t* positions,
                                  int32_t positionCount, const uint32_t* featureIndexes, uint32_t featureIndexCount);
// The layout side's record begins with its filter.
struct LayoutFilterRecord {
    LayoutFilter filter = nullptr;
};

struct ApplyContext {
    AtomStore* store = nullptr;
    LayoutFilterRecord* filterRecord = nullptr;
    LayoutFilter filter = nullptr;
    uint32_t tableTag = 0;
    TableReader* table = nullptr;
    ErrorCell* err = nullptr;
    TableReader* gdef = nullptr;
    Font* font = nullptr;
    uint32_t (*legacyOrder)(Font* font) = nullptr;
    int32_t position = 0;
    int32_t coverageIndex = 0;
    int32_t textStart = 0;
    int32_t textEnd = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    uint32_t subtable = 0;
    uint32_t lookupFlag = 0;
    const uint32_t* featureIndexes = nullptr;
    uint32_t featureIndexCount = 0;
    Allocator* allocator = nullptr;
    // The LookupList, for the lookups context rules name.
    uint32_t lookupList = 0;
    uint32_t depth = 0;
    // Nested lookups the current top-level application may still run.
    uint32_t nestedBudget = 0;
    // Multiple substitutions stop before the range passes this length.
    int32_t growthLimit = 0;
};

struct SubtableResult {
    uint32_t applied = 0;
    int32_t next = 0;
    int32_t change = 0;
};

// Coverage index of `glyph`, or -1.
int32_t coverageIndex(TableReader* table, ErrorCell* err, uint64_t offset, uint32_t glyph);
uint32_t classOf(TableReader* table, ErrorCell* err, uint64_t offset, uint32_t glyph);

LangSysFeatures* layoutSelectFeatures(Font* font, ErrorCell* err, Allocator* allocator, uint32_t table,
                                      uint32_t script, uint32_t language, const uint32_t* requested,
                                      uint32_t requestedCount);
void layoutReleaseFeatures(LangSysFeatures* features);
// Loads FeatureRecord `index` of the FeatureList into `entry`.
void layoutLoadFeature(TableReader* reader, ErrorCell* err, Allocator* allocator, uint32_t featureList,
                       uint32_t index, FeatureEntry* entry);
LookupSequence* layoutCollectLookups(TableReader* reader, ErrorCell* err, const LangSysFeatures* features,
                                     const uint32_t* requested, uint32_t requestedCount);
void layoutReleaseLookups(LookupSequence* sequence);

// Runs the sequence over the context's range; the final range end.
int32_t applyLookups(ApplyContext* ctx, const LookupSequence* sequence);
bool skipByLookupFlag(ApplyContext* ctx, uint32_t flag, int32_t position);
SubtableResult applySubtable(ApplyContext* ctx, uint32_t type, uint32_t subtable);
void applyValueRecord(ApplyContext* ctx, int32_t position, uint32_t format, uint64_t offset);
// 1 and both anchors when both offsets lead to supported anchors.
bool readAnchorPair(ApplyContext* ctx, uint64_t first, uint64_t second, int32_t* x1, int32_t* y1, int32_t* x2,
                    int32_t* y2);
enum AttachmentKind : uint32_t { kAttachMark = 0, kAttachCursive = 1 };
void positionAttachment(ApplyContext* ctx, AttachmentKind kind, int32_t first, int32_t second, int32_t x1,
                        int32_t y1, int32_t x2, int32_t y2);
uint32_t fontHasLegacyBacktrackOrder(Font* font);

int32_t layoutApplyFeatures(Font* font, uint32_t table, uint32_t script, uint32_t language, const uint32_t* features,
                            uint32_t featureCount, AtomStore* store, int32_t textStart, int32_t textEnd,
                            int32_t rangeStart, int32_t rangeEnd, LayoutFilterRecord* filter);
uint32_t layoutHasLookups(Font* font, ErrorCell* err, uint32_t table, uint32_t script, uint32_t language,
                          const uint32_t* features, uint32_t count);
uint32_t fontHasScript(ErrorCell* err, Font* font, uint32_t isGSUB, uint32_t script);
// The carets of a ligature glyph from 'GDEF'.
int32_t gdefLigatureCarets(TableReader* gdef, ErrorCell* err, uint32_t glyph, int32_t* carets, int32_t capacity);
int32_t fontLigatureCarets(ErrorCell* err, Font* font, uint32_t glyph, int32_t* carets, int32_t capacity);

} // namespace cts
