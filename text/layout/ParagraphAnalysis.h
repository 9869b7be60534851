// Paragraph analysis: run once over a filled atom store before shaping. It resolves the
// bidirectional embedding levels, marks grapheme clusters and word starts, collects the
// store's cluster list, gives every character atom a script and settles automatic
// kerning. Nested groups are analysed in place (levels) or on their own (the rest).
#pragma once

#include "text/layout/AtomStore.h"

#include <cstdint>

namespace cts {

// The deepest embedding level the explicit controls reach.
constexpr uint32_t kMaxExplicitLevel = 61;

// Atoms first to end - 1 with every group counted as the atoms it holds.
int32_t countAtoms(const AtomStore* store, int32_t first, int32_t end);

void analyzeParagraph(AtomStore* store, int32_t first, int32_t end, uint32_t paragraphLevel);

// The bidirectional pass alone: writes `bidiLevel` of every atom of the range and of the
// groups inside it.
void resolveBidiLevels(AtomStore* store, int32_t first, int32_t end, uint32_t paragraphLevel);
// Sets `clusterStart` on the boundaries first to end; answers how many are set, a group
// adding its own count minus one.
int32_t markClusters(AtomStore* store, int32_t first, int32_t end);
void markWords(AtomStore* store, int32_t first, int32_t end);
// Fills `clusters` with the cluster-start boundary words, groups flattened in; `number`
// is at least the count `markClusters` gave.
void collectClusters(AtomStore* store, int32_t first, int32_t end, int32_t number);
void resolveScripts(AtomStore* store, int32_t first, int32_t end);
void resolveAutoKerning(AtomStore* store, int32_t first, int32_t end);

} // namespace cts
