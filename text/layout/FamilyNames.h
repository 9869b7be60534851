// The family names of the phone's device fonts and their PostScript names by style: a
// family asked for with bold or italic names the face that carries the style, so no
// synthetic styling is applied to it. The classic text fields name their device faces
// through it too.
#pragma once

#include <cstddef>

namespace cts {

// The PostScript name of `family`'s face for the style (exact byte comparison), or null
// when the table has no such family or the family no such face.
const char* lookupPostScriptName(const char* family, size_t length, bool bold, bool italic);
const char* lookupPostScriptName(const char* family, bool bold, bool italic);
// The PostScript name, or `family` itself when there is none.
const char* postScriptNameOrFamily(const char* family, bool bold, bool italic);

// The family and style of one of the table's PostScript names; false for any other
// name. A system without the phone's faces opens the family's face of that style.
bool familyOfPostScriptName(const char* name, size_t length, const char** family, bool* bold, bool* italic);

} // namespace cts
