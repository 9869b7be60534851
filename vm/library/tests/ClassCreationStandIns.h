// Stand-ins for class creation and the definition lookup of compiled code, which the
// toplevel tests link in their place. They record their calls; the class creation
// makes the Object class alone, as the entry script needs it to fill its prototype.
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>
#include <vector>

namespace ovrik::test {

struct ClassCreation {
    std::vector<std::uint32_t> classIndices;
};
extern std::vector<ClassCreation> classCreations;
// Definitions looked up; none is expected while only the entry script runs.
extern int definitionLookups;
// When not 0, class creation throws this value instead of making classes.
extern Atom classCreationThrows;

} // namespace ovrik::test
